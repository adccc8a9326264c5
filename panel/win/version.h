// The version record's values, shared by the resource script.
#pragma once

#define TAMREL_VERSION_BINARY 1, 0, 0, 0
#define TAMREL_VERSION_TEXT "1.00"
#define TAMREL_NAME "Tamrel"
#define TAMREL_FILE_NAME "Tamrel.exe"
// Chinese (PRC), code page 936: the systems the program is written for.
#define TAMREL_LANGUAGE 0x0804
#define TAMREL_CODE_PAGE 936
#define TAMREL_STRING_BLOCK "080403A8"
