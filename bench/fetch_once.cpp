// The program's fetch alone, as a command to time beside curl:
//   fetch_once URL [TIMES]
// fetches URL TIMES times (default 1), each on a connection of its own as the
// panel does, and exits 0 when every fetch gave a body.
#include <QCoreApplication>
#include <chrono>
#include <cstdlib>

#include "host/linux/page_fetch.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc < 2) return 2;
  const int times = argc > 2 ? std::atoi(argv[2]) : 1;
  const tamrel::linux_host::ProxySource proxies = tamrel::linux_host::SystemProxies();
  for (int i = 0; i < times; ++i) {
    const auto body = tamrel::linux_host::FetchPageText(proxies, argv[1], std::chrono::seconds(10));
    if (!body || body->empty()) return 1;
  }
  return 0;
}
