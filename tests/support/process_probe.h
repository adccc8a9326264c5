// What the test process holds: resident memory and open descriptors, read
// from the kernel. Linux only; test support.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tamrel::testing {

// Under AddressSanitizer memory figures mean nothing (shadow memory and the
// quarantine of freed blocks), so the tests skip their memory checks there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryFiguresMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kMemoryFiguresMeaningful = false;
#else
inline constexpr bool kMemoryFiguresMeaningful = true;
#endif
#else
inline constexpr bool kMemoryFiguresMeaningful = true;
#endif

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

// The most memory this process has had resident since it started.
inline std::size_t PeakRssBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // reported in KiB
}

// Resident now (VmRSS), 0 when it cannot be read.
inline std::size_t CurrentRssBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

inline std::size_t OpenFileCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// The TCP connections this process opened itself, connecting or connected,
// whatever object holds them: its sockets in the kernel's tables, less the
// listening ones and those they accepted (which share a listener's port).
inline std::size_t OutgoingTcpSocketCount() {
  std::set<std::string> inodes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind("socket:[", 0) == 0)
      inodes.insert(target.substr(8, target.size() - 9));
  }
  struct Socket {
    std::string localPort;
    bool listening;
  };
  std::vector<Socket> ours;
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      if (inodes.count(inode) != 0)
        ours.push_back({local.substr(local.rfind(':') + 1), state == "0A"});
    }
  }
  std::set<std::string> listeners;
  for (const Socket& socket : ours)
    if (socket.listening) listeners.insert(socket.localPort);
  return static_cast<std::size_t>(std::count_if(ours.begin(), ours.end(), [&](const Socket& s) {
    return !s.listening && listeners.count(s.localPort) == 0;
  }));
}

}  // namespace tamrel::testing
