# Finds the OpenCV 4 modules the project uses (core, imgproc, imgcodecs, videoio) as
# Debian installs them, without OpenCV's own package file, which insists on every module.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(opencv_modules INTERFACE)
target_include_directories(opencv_modules SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
foreach(module core imgproc imgcodecs videoio)
  find_library(OPENCV_${module}_LIBRARY NAMES opencv_${module} REQUIRED)
  target_link_libraries(opencv_modules INTERFACE ${OPENCV_${module}_LIBRARY})
endforeach()
add_library(OpenCV::modules ALIAS opencv_modules)
