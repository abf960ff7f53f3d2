# Run by CPack on the staged package tree, after CPACK_STRIP_FILES: takes the compilers' .comment
# and the bare .note sections out of the programs and Kelvary's modules, as Debian's own packages
# do (dh_strip).
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
if(NOT programs)
  message(FATAL_ERROR "strip-comments: no programs in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin")
endif()
file(GLOB_RECURSE modules "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/*/kelvary/*.so"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/kelvary/*.so")
foreach(program IN LISTS programs modules)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
