# Run by CPack on its staging copy, before it packs the .deb.
set(staging ${CPACK_TEMPORARY_INSTALL_DIRECTORY})

# The programs stripped as Debian's dh_strip does (symbols, and the
# compiler's .comment and .note sections), so the package carries stripped
# files while the build tree keeps its symbols.
file(GLOB programs ${staging}/usr/bin/*)
if(NOT programs)
  message(FATAL_ERROR "no programs to strip in ${staging}")
endif()
foreach(program IN LISTS programs)
  execute_process(
    COMMAND ${CPACK_TAMREL_STRIP} --remove-section=.comment --remove-section=.note ${program}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not strip ${program}")
  endif()
endforeach()
# The page reader, a shared object, keeps the symbols it is loaded by.
file(GLOB_RECURSE modules ${staging}/usr/lib/*.so)
foreach(module IN LISTS modules)
  execute_process(
    COMMAND ${CPACK_TAMREL_STRIP} --strip-unneeded --remove-section=.comment
            --remove-section=.note ${module}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not strip ${module}")
  endif()
endforeach()

# The directories 0755 whatever the builder's umask, which the install
# step's mkdir heeds.
file(GLOB_RECURSE entries LIST_DIRECTORIES true ${staging}/*)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${entry} AND NOT IS_SYMLINK ${entry})
    file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

