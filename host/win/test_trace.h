// Test-only trace: when TAMREL_TRACE names a file, the captions written and
// the clock calls made are appended to it, one UTF-8 line each, so that
// end-to-end tests can watch the program from outside. Without the
// variable nothing is written.
#pragma once

#include <string_view>

namespace tamrel::win_host {

void TraceLine(std::u16string_view line);

}  // namespace tamrel::win_host
