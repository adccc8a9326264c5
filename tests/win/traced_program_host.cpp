// Tamrel-traced.exe's port: the real one, its clock, lines and end wrapped
// in tracing ones. It takes the place of panel/win/program_host.cpp in this
// build only.
#include "panel/win/program_host.h"
#include "tests/win/tracing_host.h"

namespace tamrel::panel {

ProgramPort ProgramPortOf(const ProgramPort& real) {
  static win_test::TraceFile trace;
  static win_test::TracingClock clock(real.clock, trace);
  static win_test::TracingLines lines(real.lines, trace);
  static win_test::TracingEnd end(real.end, trace);
  return {real.page, clock, lines, end};
}

}  // namespace tamrel::panel
