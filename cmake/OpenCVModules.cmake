# Finds the OpenCV 4 modules the project uses as Debian installs them, without OpenCV's own
# package file, which insists on every module. OpenCV::core_imgproc is all the pixel library
# needs (so it also builds where only those two are installed); OpenCV::modules adds the image
# files and video input (core, imgproc, imgcodecs, videoio); a pixel-only build skips it.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(opencv_core_imgproc INTERFACE)
target_include_directories(opencv_core_imgproc SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
foreach(module core imgproc)
  find_library(OPENCV_${module}_LIBRARY NAMES opencv_${module} REQUIRED)
  target_link_libraries(opencv_core_imgproc INTERFACE ${OPENCV_${module}_LIBRARY})
endforeach()
add_library(OpenCV::core_imgproc ALIAS opencv_core_imgproc)
if(NOT MORVIK_PIXEL_ONLY)
  add_library(opencv_modules INTERFACE)
  target_link_libraries(opencv_modules INTERFACE opencv_core_imgproc)
  foreach(module imgcodecs videoio)
    find_library(OPENCV_${module}_LIBRARY NAMES opencv_${module} REQUIRED)
    target_link_libraries(opencv_modules INTERFACE ${OPENCV_${module}_LIBRARY})
  endforeach()
  add_library(OpenCV::modules ALIAS opencv_modules)
endif()
