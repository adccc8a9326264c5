# What makes a build one that can be passed on and checked: every date in
# it comes from the sources, no path of the build machine lands in a
# program, and the Linux programs carry Debian's own hardening.

# The sources' date: SOURCE_DATE_EPOCH when the builder sets it, else the
# last commit's, else a fixed day no later than any build of these sources.
# It is put in the environment of the configure step, where CMake's
# TIMESTAMP reads it, and written into the packaging configuration.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TAMREL_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(TAMREL_SOURCE_DATE_EPOCH "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE TAMREL_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE git_result ERROR_QUIET)
    if(NOT git_result EQUAL 0)
      set(TAMREL_SOURCE_DATE_EPOCH "")
    endif()
    # A new commit configures again, so the date follows it.
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(git_dir AND EXISTS ${git_dir}/logs/HEAD)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_dir}/logs/HEAD)
    endif()
  endif()
endif()
if(NOT TAMREL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  set(TAMREL_SOURCE_DATE_EPOCH 1797897600)  # 2026-12-22 00:00:00 UTC
endif()
set(ENV{SOURCE_DATE_EPOCH} ${TAMREL_SOURCE_DATE_EPOCH})

# __FILE__ and the debug information name files relative to the source and
# build folders, wherever those are.
if(NOT MSVC)
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
endif()

# No link time in a Windows program's header.
if(WIN32 AND NOT MSVC)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# Debian builds every package with these (dpkg-buildflags): fortified libc
# calls where the compiler optimises, and a read-only GOT. Not under the
# sanitizers, which bring their own checks.
if(NOT WIN32 AND NOT TAMREL_SANITIZE)
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro,-z,now)
endif()

# Directories that an install makes are 0755 (as far as the umask lets
# them; CPack's staging copy is set to 0755 in any case).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The build's own steps (Qt's rcc, which stamps each resource's time, and
# CPack, whose .deb members take the mode of the files it writes them from)
# run with the sources' date and umask 022, whatever the builder's.
if(CMAKE_HOST_UNIX)
  set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM
               "/bin/sh ${CMAKE_CURRENT_LIST_DIR}/build_step.sh ${TAMREL_SOURCE_DATE_EPOCH}")
endif()
