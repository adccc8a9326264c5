# Read by CPack before it packs: the archive's dates are the sources' date
# (see cmake/distribution.cmake), however cpack was started.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_TAMREL_SOURCE_DATE_EPOCH})
endif()
