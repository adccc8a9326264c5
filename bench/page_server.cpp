// A fast loopback page server for timing fetches: answers /stime.asp with
// a fixed time page in GBK until killed (or for ten minutes at most).
//   page_server PORT
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/linux/support/loopback_http_server.h"

int main(int argc, char** argv) {
  using namespace tamrel::testing;
  if (argc < 2) return 2;
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  LoopbackHttpServer server(port, ServerLimits{std::chrono::minutes(10), 100'000});
  const std::string page =
      "<html><head><title>time</title></head><body>2026\xC4\xEA"
      "12\xD4\xC2"
      "21\xC8\xD5"
      "<script>var hrs = 23;\r\nvar min = 59;\r\nvar sec = 58;</script></body></html>\r\n";
  server.Handle("/stime.asp",
                Reply(HttpResponse(200, page, "Content-Type: text/html; charset=gb2312\r\n")));
  for (;;) pause();
}
