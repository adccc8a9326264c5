// A loopback test server in a child process, so that what the server keeps
// (its request log, its threads) does not count in the test's own memory
// and descriptors. Fork it before the test starts any thread of its own.
// Test support only.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <stdexcept>

#include "tests/linux/support/loopback_http_server.h"

namespace tamrel::testing {

class ForkedServer {
 public:
  // `arrange` runs in the child on the fresh server. The child ends when
  // this object goes, when the test process dies, or after `limits.lifetime`.
  ForkedServer(std::function<void(LoopbackHttpServer&)> arrange, ServerLimits limits) {
    int toChild[2];
    int toParent[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(toParent, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(toChild[1]);
      close(toParent[0]);
      RunChild(arrange, limits, toChild[0], toParent[1]);
    }
    close(toChild[0]);
    close(toParent[1]);
    stopFd_ = toChild[1];
    const bool got = read(toParent[0], &port_, sizeof port_) == sizeof port_;
    close(toParent[0]);
    if (!got) throw std::runtime_error("the server child did not start");
  }
  ForkedServer(const ForkedServer&) = delete;
  ForkedServer& operator=(const ForkedServer&) = delete;
  ~ForkedServer() {
    close(stopFd_);
    waitpid(pid_, nullptr, 0);
  }

  std::uint16_t Port() const { return port_; }

 private:
  [[noreturn]] static void RunChild(const std::function<void(LoopbackHttpServer&)>& arrange,
                                    ServerLimits limits, int stopFd, int portFd) {
    {
      LoopbackHttpServer server(0, limits);
      arrange(server);
      const std::uint16_t port = server.Port();
      (void)!write(portFd, &port, sizeof port);
      char ignored;
      (void)!read(stopFd, &ignored, 1);  // returns when the parent closes or dies
      server.Stop();
    }
    _exit(0);
  }

  pid_t pid_ = -1;
  int stopFd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace tamrel::testing
