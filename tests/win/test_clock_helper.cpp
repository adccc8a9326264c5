// A tamrel-clock.exe for the panel link's tests: the real helper's run with
// a setter that sets nothing and plays as TAMREL_TEST_HELPER says. Each
// start and each instant it is handed is a line in the file that
// TAMREL_TEST_HELPER_LOG names.
//   slow-once  answers the first request after 6.5 s, past the panel's bound
//   slow-third answers the third request (after a whole pair) after 6.5 s
//   slow-1s    answers every request after 1 s, within it
//   no-right   refuses every set for want of the right
//   dies       ends at the first set, answering nothing
//   (other)    says done
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/win/clock_helper/clock_service.h"

namespace {

void Log(const std::string& line) {
  const char* path = std::getenv("TAMREL_TEST_HELPER_LOG");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "ab")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace tamrel;
  const char* given = std::getenv("TAMREL_TEST_HELPER");
  const std::string mode = given ? given : "";
  Log("start");
  int sets = 0;
  return win_host::RunClockHelper(argc, argv, [&](const ClockInstant& instant) {
    Log("set " + std::to_string(instant.seconds));
    const int set = ++sets;
    if ((mode == "slow-once" && set == 1) || (mode == "slow-third" && set == 3)) Sleep(6'500);
    if (mode == "slow-1s") Sleep(1'000);
    if (mode == "dies") ExitProcess(3);
    return mode == "no-right" ? ClockRefusal::NoRight : ClockRefusal::None;
  });
}
