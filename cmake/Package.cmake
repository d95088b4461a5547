# The Debian package: `cpack` in the build folder writes morvik-zi1_<version>_<arch>.deb with
# its dependencies computed from the programs' shared libraries.
set(package ${PROJECT_BINARY_DIR}/generated/package)

# Debian keeps the license as a machine-readable copyright file and wants a changelog beside it.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX REPLACE "^MIT License\n\n" "" license_body "${license_text}")
string(REGEX MATCH "Copyright \\(c\\) [^\n]*" copyright_line "${license_text}")
string(REGEX REPLACE "^Copyright \\(c\\) " "" copyright_holder "${copyright_line}")
string(REGEX REPLACE "^[^\n]*\n\n" "" license_terms "${license_body}")
string(REGEX REPLACE "\n\n" "\n.\n" license_terms "${license_terms}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" license_terms "${license_terms}")
set(MORVIK_MAINTAINER "The morvik_zi1 developers <morvik-zi1@example.org>")
file(WRITE ${package}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: morvik_zi1\n\n"
     "Files: *\nCopyright: ${copyright_holder}\nLicense: Expat\n\n"
     "License: Expat\n ${license_terms}")
execute_process(COMMAND date -u -R -d "${MORVIK_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE release_stamp OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${package}/changelog
     "${MORVIK_PACKAGE_NAME} (${PROJECT_VERSION}) stable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${MORVIK_MAINTAINER}  ${release_stamp}\n")
install(FILES ${package}/copyright ${package}/changelog DESTINATION ${MORVIK_DOCDIR})

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE no_dpkg)
if(no_dpkg)
  set(deb_arch ${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${MORVIK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The morvik_zi1 developers")
set(CPACK_PACKAGE_CONTACT ${MORVIK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live color models and edge detection on a camera stream")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A camera demonstrator for teaching and trying out color models and edge\n"
  "detection. Every frame is converted into one of three color models\n"
  "(Relative RGB Levels, Max. of RGB Level, Min. of RGB Level) and a\n"
  "neighbour-difference or Sobel edge detector runs on the result; the panel\n"
  "shows the source, color-model and edge views side by side with the measured\n"
  "frame rate, and saves JPEG snapshots. The headless command morvik-process\n"
  "runs the same processing on cameras, video files, pictures and GStreamer\n"
  "pipelines.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
set(CPACK_DEBIAN_FILE_NAME ${MORVIK_PACKAGE_NAME}_${PROJECT_VERSION}_${deb_arch}.deb)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module's needs, which no shared library names (empty when it is not built).
if(MORVIK_PYTHON_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${MORVIK_PYTHON_PACKAGE_DEPENDS}")
endif()
# The panel on a Wayland desktop without XWayland, and the camera and video formats GStreamer
# reads through its good plugins (Motion-JPEG, v4l2, the common containers).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)
set(CPACK_MORVIK_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package/debian-layout.cmake)
include(CPack)
