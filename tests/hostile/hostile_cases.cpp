/*
 * Builds the table of misbehaving servers, each a script of sends, pauses and closes that is
 * installed for the page at kPagePath. A caller makes a server, runs one case's arrange on it, and
 * can later put GoodReply on the same path to make it sound again. Many scripts carry the complete
 * good page, so that a fetch which overlooks the fault would find a real date and time and be
 * caught by it. Payloads are built when arrange runs, not when the table is made.
 */
#include "tests/hostile/hostile_cases.h"

#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tamrel::testing {
namespace {

using namespace std::chrono_literals;

// `prefix` and then `zeros` zero bytes, gzipped as a stream so the whole
// never sits in memory: a small reply that unpacks to far past any bound.
std::string GzipBomb(std::string_view prefix, std::size_t zeros) {
  z_stream stream{};
  // Window bits of 15 ask for the largest window, and the added 16 makes zlib write a gzip header
  // and trailer instead of its own.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  const std::string block(1 << 16, '\0');
  std::string out;
  char buffer[1 << 16];
  auto pump = [&](const char* data, std::size_t size, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(size);
    // A full output buffer means deflate may hold more, so it is called again until it leaves
    // room; stopping earlier would lose output.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  };
  pump(prefix.data(), prefix.size(), Z_NO_FLUSH);
  // Whole blocks only, so the count rounds up to a multiple of 65536: 256 MiB is exactly 4096
  // blocks, while 1 byte would still send 65536.
  for (std::size_t sent = 0; sent < zeros; sent += block.size())
    pump(block.data(), block.size(), Z_NO_FLUSH);
  // Writes out what deflate still holds and the gzip trailer; without it the stream would be cut
  // short.
  pump(nullptr, 0, Z_FINISH);
  deflateEnd(&stream);
  return out;
}

// A reply that drips `bytes` out one byte a second.
Script Trickle(const std::string& head, const std::string& body) {
  Script script{Send{head}};
  // Some byte arrives every second, so a timeout on silence alone would not fire; a body of 300
  // bytes takes 300 seconds. With an empty head the status line and headers drip as well.
  for (char c : body) {
    script.emplace_back(std::in_place_type<Send>, std::string(1, c));
    script.emplace_back(std::in_place_type<Pause>, 1s);
  }
  return script;
}

std::string Garbage(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    // A linear congruential generator with a fixed seed, wrapping modulo 2^32, so each run sends
    // the same bytes. The top byte is taken because the low bits of such a generator repeat after
    // short periods.
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// A good page reached only through a file: address; gone at exit.
std::string FileWithGoodPage() {
  struct TempPage {
    // The process id keeps test processes running at the same time from sharing, and removing,
    // each other's file.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("tamrel-hostile-" + std::to_string(getpid()) + ".html");
    TempPage() { std::ofstream(path, std::ios::binary) << GoodPage(); }
    ~TempPage() { std::filesystem::remove(path); }
  };
  // Written on the first call and kept for later ones, so the file is there when a redirect to it
  // is followed. Its destructor runs at normal exit, not after _exit.
  static const TempPage page;
  return "file://" + page.path.string();
}

// Until the server recovers, every request for the page gets `script`, so
// a fetch that retried would meet the same server.
void Serve(LoopbackHttpServer& server, Script script) {
  server.Handle(std::string(kPagePath), std::move(script));
}

}  // namespace

const std::vector<HostileCase>& HostileCases() {
  // A row that names no expectation gets Expect::Fails from the member's default; only the last
  // row overrides it.
  static const HostileCase kCases[] = {
      {"TrickleOneByteASecond",
       [](LoopbackHttpServer& s) {
         const std::string page = GoodPage();
         Serve(s, Trickle("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
                              "\r\n\r\n",
                          page));
       }},
      {"TrickleHeaders",
       [](LoopbackHttpServer& s) { Serve(s, Trickle("", HttpResponse(200, GoodPage()))); }},
      {"SilentAfterConnect", [](LoopbackHttpServer& s) { Serve(s, Script{HoldForever{}}); }},
      {"EndlessBodyUntilClose",
       [](LoopbackHttpServer& s) {
         // With no length given, the body ends only when the connection closes. The filler is 2^20
         // blocks of 64 KiB, 64 GiB in all, so it is finite but far longer than a pass may take.
         Serve(s, Script{Send{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + GoodPage()},
                         SendRepeated{Filler(1 << 16), 1 << 20, 0ms}});
       }},
      {"EndlessChunkedBody",
       [](LoopbackHttpServer& s) {
         Serve(s, Script{Send{ChunkedHead(200) + ChunkFrame(GoodPage())},
                         SendRepeated{ChunkFrame(Filler(1 << 16)), 1 << 20, 0ms}});
       }},
      {"HundredMegabytes",
       [](LoopbackHttpServer& s) {
         const std::size_t total = 100'000'000;
         const std::string page = GoodPage();
         // The extra block makes up for the division rounding down: with a page under 100,000
         // bytes it gives 999, so 1000 blocks follow and the declared length is reached, overshot
         // by the size of the page.
         Serve(s, Script{Send{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) +
                              "\r\n\r\n" + page},
                         SendRepeated{Filler(100'000), (total - page.size()) / 100'000 + 1, 0ms}});
       }},
      {"GzipBomb",
       [](LoopbackHttpServer& s) {
         Serve(s, Reply(HttpResponse(200, GzipBomb(GoodPage(), std::size_t{256} << 20),
                                     "Content-Encoding: gzip\r\n")));
       }},
      {"ContentLengthTooLongThenClose",
       [](LoopbackHttpServer& s) {
         Serve(s, Script{Send{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + GoodPage()},
                         CloseConnection{}});
       }},
      {"ContentLengthTooLongThenSilence",
       [](LoopbackHttpServer& s) {
         // Unlike the case above, no close marks the end, so the fetch has only its own time bound
         // to stop it.
         Serve(s, Script{Send{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + GoodPage()},
                         HoldForever{}});
       }},
      {"ContentLengthTooShort",
       [](LoopbackHttpServer& s) {
         // The first bytes hold no date; the rest stays on the connection.
         Serve(s, Reply("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n" + GoodPage()));
       }},
      {"CloseMidBody",
       [](LoopbackHttpServer& s) {
         const std::string page = GoodPage();
         // The missing 10 bytes are all closing markup, so the date and time have arrived
         // complete; only the declared length shows that the body was cut.
         Serve(s, Script{Send{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
                              "\r\n\r\n" + page.substr(0, page.size() - 10)},
                         CloseConnection{}});
       }},
      {"ResetMidBody",
       [](LoopbackHttpServer& s) {
         const std::string page = GoodPage();
         // The pause gives the first half time to be read, since a reset can discard data still
         // waiting at the receiver.
         Serve(s, Script{Send{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
                              "\r\n\r\n" + page.substr(0, page.size() / 2)},
                         Pause{100ms}, ResetConnection{}});
       }},
      {"ChunkedCutBeforeLastChunk",
       [](LoopbackHttpServer& s) {
         // The page is complete in its one chunk, but the zero-size chunk that ends a chunked body
         // never comes, so this must still count as cut off.
         Serve(s, Script{Send{ChunkedHead(200) + ChunkFrame(GoodPage())}, CloseConnection{}});
       }},
      {"PageCutInsideTheDate",
       [](LoopbackHttpServer& s) {
         // 2026年12月22日, cut after "12月2": read whole, it would name the 2nd.
         const std::string page = std::string(kTimeScript) +
                                  "2026\xC4\xEA"
                                  "12\xD4\xC2"
                                  "22\xC8\xD5";
         // Drops the second 2 and the two bytes of 日. The time script stands first in the page, so
         // the clock part survives the cut and only the day is wrong.
         const std::size_t cut = page.size() - 3;
         Serve(s, Script{Send{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
                              "\r\n\r\n" + page.substr(0, cut)},
                         CloseConnection{}});
       }},
      {"RedirectLoop",
       [](LoopbackHttpServer& s) {
         // The page leads to /loop, which leads to itself, so following redirects never reaches an
         // answer.
         Serve(s, Reply(RedirectResponse(302, "/loop")));
         s.Handle("/loop", Reply(RedirectResponse(302, "/loop")));
       }},
      {"RedirectToFile",
       [](LoopbackHttpServer& s) { Serve(s, Reply(RedirectResponse(302, FileWithGoodPage()))); }},
      {"RedirectToFtp",
       [](LoopbackHttpServer& s) {
         Serve(s, Reply(RedirectResponse(301, "ftp://127.0.0.1:" + std::to_string(s.Port()) +
                                                  std::string(kPagePath))));
       }},
      {"BinaryGarbageInsteadOfHttp",
       [](LoopbackHttpServer& s) {
         Serve(s, Script{Send{Garbage(1 << 16)}, CloseConnection{}});
       }},
      {"BinaryGarbageBody",
       [](LoopbackHttpServer& s) { Serve(s, Reply(HttpResponse(200, Garbage(1 << 16)))); }},
      {"Http09Reply",
       [](LoopbackHttpServer& s) {
         // A bare page with no status line or headers, as HTTP/0.9 replied.
         Serve(s, Script{Send{GoodPage()}, CloseConnection{}});
       }},
      {"ErrorStatusWithGoodPage",
       [](LoopbackHttpServer& s) { Serve(s, Reply(HttpResponse(500, GoodPage(), kGbkHeader))); }},
      {"CloseWithoutAnswer", [](LoopbackHttpServer& s) { Serve(s, Script{CloseConnection{}}); }},
      // Headers that never end, or run to megabytes: the head is cut off at
      // its bound, so memory stays small and the next request is served.
      {"HugeHeader",
       [](LoopbackHttpServer& s) {
         Serve(s, Reply(HttpResponse(200, GoodPage(), "X-Pad: " + Filler(8 << 20) + "\r\n")));
       }},
      {"EndlessHeaders",
       [](LoopbackHttpServer& s) {
         // The blank line that would end the head is never sent; each repeat is one more complete
         // header of 1009 bytes.
         Serve(s, Script{Send{"HTTP/1.1 200 OK\r\n"},
                         SendRepeated{"X-Pad: " + Filler(1000) + "\r\n", 1 << 20, 0ms}});
       }},
      {"DatePartRunsForTheWholeMegabyte",
       [](LoopbackHttpServer& s) { Serve(s, Reply(HttpResponse(200, LongDatePartPage()))); },
       Expect::ShowsLongDate},
  };
  // Copied once, on the first call, so the returned reference stays valid for later callers.
  static const std::vector<HostileCase> cases(std::begin(kCases), std::end(kCases));
  return cases;
}

// The declared charset matches the page's GBK bytes. Cases that leave the header out do not fail
// for that reason, as a missing charset is read as GBK too.
Script GoodReply() { return Reply(HttpResponse(200, GoodPage(), kGbkHeader)); }

}  // namespace tamrel::testing
