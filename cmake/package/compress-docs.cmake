# Runs in CPack's staging folder before the package is made: gzips the man pages and the
# changelog as Debian policy asks (-n: no name or time stamp, so packages are reproducible).
file(GLOB_RECURSE docs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/*.1
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*/changelog)
foreach(doc IN LISTS docs)
  execute_process(COMMAND gzip -9nf ${doc} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
