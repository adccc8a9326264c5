// Test-only trace: when TAMREL_PROBE_LOG names a file, the captions written
// and the clock calls made are appended to it, one UTF-8 line each
// ("caption Label1 <text>", "setdate 2026-12-22 ok", "settime 08:30:05
// refused", "end"), so that end-to-end tests can watch the program from
// outside; the Linux tests log the same captions under the same name.
// Without the variable nothing is written.
#pragma once

#include <string_view>

namespace tamrel::win_host {

void TraceLine(std::u16string_view line);

}  // namespace tamrel::win_host
