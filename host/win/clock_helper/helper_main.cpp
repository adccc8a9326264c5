// tamrel-clock.exe: a program without a window (the GUI subsystem, so that
// no console appears), started by Tamrel.exe alone.
#include "host/win/clock_helper/clock_service.h"

int wmain(int argc, wchar_t** argv) { return tamrel::win_host::RunClockHelper(argc, argv); }
