/*
 * Returns the same object as its base, so calls reach the caller's WinHost.
 */
#include "panel/win/program_host.h"

namespace tamrel::panel {

HostServices& ProgramHost(win_host::WinHost& real) { return real; }

}  // namespace tamrel::panel
