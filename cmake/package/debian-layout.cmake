# Runs in CPack's staging folder before the package is made and gives it Debian's layout, as
# the Debian helper tools would: the man pages and the changelog gzipped (-n: no name or time
# stamp, so packages are reproducible), the compiler's .comment section removed from the
# programs and the Python module, and the Python module in lib/python3/dist-packages, the one
# folder of Debian's Python packages. A plain install keeps its own layout.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})

file(GLOB_RECURSE docs ${root}/*/share/man/man1/*.1 ${root}/*/share/doc/*/changelog)
foreach(doc IN LISTS docs)
  execute_process(COMMAND gzip -9nf ${doc} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(GLOB versioned_dirs LIST_DIRECTORIES true ${root}/*/lib/python3.*/dist-packages)
foreach(dir IN LISTS versioned_dirs)
  get_filename_component(lib ${dir}/../.. ABSOLUTE)
  file(MAKE_DIRECTORY ${lib}/python3/dist-packages)
  file(GLOB modules ${dir}/*)
  foreach(module IN LISTS modules)
    get_filename_component(name ${module} NAME)
    file(RENAME ${module} ${lib}/python3/dist-packages/${name})
  endforeach()
  get_filename_component(versioned ${dir}/.. ABSOLUTE)
  file(REMOVE_RECURSE ${versioned})
endforeach()

file(GLOB_RECURSE binaries ${root}/*/bin/* ${root}/*/lib/python3/dist-packages/*.so)
foreach(binary IN LISTS binaries)
  execute_process(COMMAND ${CPACK_MORVIK_OBJCOPY} --remove-section=.comment ${binary}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
