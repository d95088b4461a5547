# What an installed copy holds: the two programs, the desktop entry, the icons, the AppStream
# file, the man pages made from the programs' own help text, and the documentation. The
# application id names the desktop entry, the AppStream file and the icons alike.
set(MORVIK_APP_ID org.morvik.zi1)
set(MORVIK_PACKAGE_NAME morvik-zi1)
include(GNUInstallDirs)
# Named after the package, as Debian expects, rather than after the CMake project.
set(MORVIK_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MORVIK_PACKAGE_NAME})

set(generated ${PROJECT_BINARY_DIR}/generated)
set(resources ${PROJECT_SOURCE_DIR}/resources)

install(TARGETS morvik-process RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${MORVIK_DOCDIR})

# Man pages: help2man reads each program's --help at build time, so they never drift from it.
find_program(HELP2MAN help2man REQUIRED)
set(man_pages)
function(morvik_man_page target summary)
  set(page ${generated}/man/${target}.1)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/man
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${HELP2MAN} --no-info
            --no-discard-stderr --version-string=${PROJECT_VERSION} --name=${summary}
            --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -DPAGE=${page} -P ${PROJECT_SOURCE_DIR}/cmake/man-page-layout.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/Install.cmake
            ${PROJECT_SOURCE_DIR}/cmake/man-page-layout.cmake
    COMMENT "Man page ${target}.1 from ${target} --help"
    VERBATIM)
  list(APPEND man_pages ${page})
  set(man_pages ${man_pages} PARENT_SCOPE)
endfunction()
morvik_man_page(morvik-process "the color models and edge detectors of morvik_zi1, headless")

if(MORVIK_PANEL)
  install(TARGETS morvik_zi1 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  morvik_man_page(morvik_zi1 "live color models and edge detection on a camera stream")

  configure_file(${resources}/desktop-entry.desktop.in ${generated}/${MORVIK_APP_ID}.desktop @ONLY)
  configure_file(${resources}/metainfo.xml.in ${generated}/${MORVIK_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${generated}/${MORVIK_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${generated}/${MORVIK_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${resources}/icon${size}.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${MORVIK_APP_ID}.png)
  endforeach()
  install(FILES ${resources}/icon.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
          RENAME ${MORVIK_APP_ID}.svg)
endif()

add_custom_target(morvik_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
