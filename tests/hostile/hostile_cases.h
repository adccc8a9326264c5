// The hostile servers, one list for every platform's test: the Linux one
// runs them in its own process, the Windows one under Wine talks to them
// through hostile_server. POSIX; test support only.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/hostile/hostile_pages.h"
#include "tests/linux/support/loopback_http_server.h"

namespace tamrel::testing {

struct HostileCase {
  const char* name;
  std::function<void(LoopbackHttpServer&)> arrange;  // makes the server hostile
  Expect expect = Expect::Fails;
};

inline void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

// Every case, each for the page at kPagePath.
const std::vector<HostileCase>& HostileCases();

// The sound answer, once a server has recovered.
Script GoodReply();

}  // namespace tamrel::testing
