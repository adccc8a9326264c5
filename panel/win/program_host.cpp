/*
 * Passes the program's port through unchanged.
 */
#include "panel/win/program_host.h"

namespace tamrel::panel {

// Returns a copy, since wWinMain passes a temporary.
ProgramPort ProgramPortOf(const ProgramPort& real) { return real; }

}  // namespace tamrel::panel
