// Files the program finds beside its own executable, as /proc/self/exe
// names it: its clock helper, and its page reader in a build tree.
#pragma once

#include <string>
#include <string_view>

namespace tamrel::linux_host {

// The path of `name` in this program's folder; empty if /proc/self/exe
// cannot be read.
std::string BesideThisProgram(std::string_view name);

}  // namespace tamrel::linux_host
