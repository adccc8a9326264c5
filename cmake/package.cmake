# The Debian package: `cmake --build BUILD --target package` makes
# tamrel_VERSION_ARCH.deb. Its maintainer scripts give tamrel-clock, and so
# the members of the system group tamrel, the one right to set the clock.
include(GNUInstallDirs)

# What Debian asks of every package beside its programs: the copyright, the
# changelog and the manual pages, compressed without a name or a date in the
# gzip header so that the package reproduces.
find_program(TAMREL_GZIP gzip REQUIRED)
set(TAMREL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tamrel)
set(tamrel_gzipped)
function(tamrel_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${TAMREL_GZIP} -n -9 -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}")
  set(tamrel_gzipped ${tamrel_gzipped} ${output} PARENT_SCOPE)
endfunction()
set(tamrel_doc_out ${CMAKE_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${tamrel_doc_out})
tamrel_gzip(${CMAKE_CURRENT_LIST_DIR}/debian/changelog ${tamrel_doc_out}/changelog.gz)
tamrel_gzip(${PROJECT_SOURCE_DIR}/docs/tamrel.1 ${tamrel_doc_out}/tamrel.1.gz)
tamrel_gzip(${PROJECT_SOURCE_DIR}/docs/tamrel-clock.8 ${tamrel_doc_out}/tamrel-clock.8.gz)
add_custom_target(tamrel_docs ALL DEPENDS ${tamrel_gzipped})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${tamrel_doc_out}/changelog.gz
        DESTINATION ${TAMREL_DOC_DIR})
install(FILES ${tamrel_doc_out}/tamrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${tamrel_doc_out}/tamrel-clock.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamrel)
set(CPACK_PACKAGE_VENDOR "Tamrel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sets the computer's clock from a time service's web page")
# The extended description, under the summary.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tamrel opens a small panel in the corner of the screen, fetches a time
service's web page over plain HTTP once a second, shows the network's date
and time beside the computer's, and sets the system clock to the network's.
It closes by itself as soon as the two agree. Its interface is in
Simplified Chinese.

Only the members of the system group tamrel can set the clock: the right
belongs to a small helper, tamrel-clock, which accepts nothing but a valid
date or a valid time of day. For anyone else Tamrel only shows the times.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tamrel developers <developers@tamrel.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tamrel.org/")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package carries stripped programs; the build tree keeps its symbols.
set(CPACK_TAMREL_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/staging.cmake)
# What the maintainer scripts run: addgroup and setcap.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libcap2-bin")

set(TAMREL_HELPER_PATH ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tamrel-clock)
# No postrm: the group stays on purge, as Debian leaves system groups,
# since files elsewhere may still be owned by it.
foreach(script postinst prerm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in
                 ${CMAKE_BINARY_DIR}/debian/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/debian/postinst ${CMAKE_BINARY_DIR}/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_TAMREL_SOURCE_DATE_EPOCH ${TAMREL_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/cpack_project.cmake)
include(CPack)
