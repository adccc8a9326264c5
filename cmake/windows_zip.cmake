# The Windows download: `cmake --build BUILD --target windows_zip` (part of
# every build) makes tamrel-VERSION-windows-x86_64.zip, holding the
# two programs side by side, the licence, and the notices of what they link
# statically (the copyright file, which lists them with their licences).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TAMREL_ZIP_NAME tamrel-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
set(TAMREL_ZIP ${PROJECT_BINARY_DIR}/${TAMREL_ZIP_NAME}.zip)
set(tamrel_zip_script ${CMAKE_CURRENT_LIST_DIR}/windows_zip.py)
set(tamrel_zip_notices ${CMAKE_CURRENT_LIST_DIR}/debian/copyright)
add_custom_command(OUTPUT ${TAMREL_ZIP}
  COMMAND ${Python3_EXECUTABLE} ${tamrel_zip_script} ${TAMREL_ZIP} ${TAMREL_SOURCE_DATE_EPOCH}
          ${TAMREL_ZIP_NAME} Tamrel.exe=$<TARGET_FILE:Tamrel>
          tamrel-clock.exe=$<TARGET_FILE:tamrel-clock>
          LICENSE.txt=${PROJECT_SOURCE_DIR}/LICENSE NOTICES.txt=${tamrel_zip_notices}
  DEPENDS Tamrel tamrel-clock ${tamrel_zip_script} ${PROJECT_SOURCE_DIR}/LICENSE
          ${tamrel_zip_notices}
  COMMENT "Packing ${TAMREL_ZIP_NAME}.zip")
add_custom_target(windows_zip ALL DEPENDS ${TAMREL_ZIP})
