// The host that frmMain is given, made from the real one. Tamrel.exe links
// program_host.cpp, which hands the real host on as it is; a test build
// links its own definition instead, one that watches the program from
// outside, so the shipped program carries no test hook.
#pragma once

#include "host/host_services.h"
#include "host/win/win_host.h"

namespace tamrel::panel {

// Lives as long as `real` does.
HostServices& ProgramHost(win_host::WinHost& real);

}  // namespace tamrel::panel
