// The end-to-end tests' trace, shared by the pretend clock and the caption
// hook (probe_clock.cpp, probe_shim.cpp). Test-only.
#pragma once

#include <string>

// Appends one line to the file that TAMREL_PROBE_LOG names, unbuffered, so
// that it is there even when the program leaves through _exit.
void ProbeLog(const std::string& line);
