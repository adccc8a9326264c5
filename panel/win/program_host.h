// The port that frmMain is given, made from the real one. Tamrel.exe links
// program_host.cpp, which hands the real port on as it is; a test build
// links its own definition instead, one that watches the program from
// outside, so the shipped program carries no test hook.
#pragma once

#include "panel/panel_events.h"

namespace tamrel::panel {

// What it returns lives as long as the parts of `real` do.
ProgramPort ProgramPortOf(const ProgramPort& real);

}  // namespace tamrel::panel
