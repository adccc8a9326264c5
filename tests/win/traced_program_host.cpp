// Tamrel-traced.exe's host: the real one, wrapped in the tracing host. It
// takes the place of panel/win/program_host.cpp in this build only.
#include "panel/win/program_host.h"
#include "tests/win/tracing_host.h"

namespace tamrel::panel {

HostServices& ProgramHost(win_host::WinHost& real) {
  static win_test::TracingHost traced(real);
  return traced;
}

}  // namespace tamrel::panel
