// The hostile servers, one list for every platform's test: the Linux one
// runs them in its own process, the Windows one under Wine talks to them
// through hostile_server. POSIX; test support only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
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

// Sends half a page and then a TCP reset (linger 0); answers soundly after.
class ResettingServer {
 public:
  ResettingServer();
  ResettingServer(const ResettingServer&) = delete;
  ResettingServer& operator=(const ResettingServer&) = delete;
  ~ResettingServer();
  std::uint16_t Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stime.asp"; }

 private:
  void Serve();

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tamrel::testing
