/*
 * Swaps the file name in the running executable's path for another name, without checking that the
 * result exists.
 */
#include "host/linux/beside_this_program.h"

#include <limits.h>
#include <unistd.h>

namespace tamrel::linux_host {

std::string BesideThisProgram(std::string_view name) {
  char self[PATH_MAX];
  // readlink adds no terminating NUL, so its returned count ends the string.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  std::string path(self, static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  return path.append(name);
}

}  // namespace tamrel::linux_host
