# Runs in CPack's staging folder before the package is made and finishes it as the Debian helper
# tools would: the man pages and the changelog gzipped (-n: no name or time stamp, so packages
# are reproducible) and the compiler's .comment section removed from the programs and the Python
# module. A plain install keeps its files as they are.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})

file(GLOB_RECURSE docs ${root}/*/share/man/man1/*.1 ${root}/*/share/doc/*/changelog)
foreach(doc IN LISTS docs)
  execute_process(COMMAND gzip -9nf ${doc} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(GLOB_RECURSE binaries ${root}/*/bin/* ${root}/*/lib/python3/dist-packages/*.so)
foreach(binary IN LISTS binaries)
  execute_process(COMMAND ${CPACK_MORVIK_OBJCOPY} --remove-section=.comment ${binary}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
