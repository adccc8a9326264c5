// The fetch's loop over a fake transport, from a table of routes: which
// redirects it follows, how many, the one deadline over every hop, the
// caps and the decoding. Every platform's fetch is this loop over its own
// transport, so a rule changed in host/ shows here, on Linux and under
// Wine alike.
#include "host/fetch_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tamrel {
namespace {

using namespace std::chrono_literals;

// Canned responses, keyed by address, stand in for the network while FetchPage runs its real loop.
// The loop parses the start address, opens a hop through FakeTransport, reads it from a
// FakeStream, and resolves and opens the next one on a redirect. The transport notes each address
// and deadline it is given, so the tests check both the text that comes out and which connections
// were tried. Head closes the header block with its blank line, so a body can be appended straight
// after it.
std::string Head(std::string_view statusAndFields) {
  return "HTTP/1.1 " + std::string(statusAndFields) + "\r\n\r\n";
}
// The length counts bytes, not characters: the GBK body "2024\xC4\xEA" is declared as 6 though it
// decodes to five characters.
std::string Page(std::string_view body) {
  return Head("200 OK\r\nContent-Length: " + std::to_string(body.size())) + std::string(body);
}
// The location goes in as it stands, so relative, hostless or foreign targets reach the loop
// unaltered. The declared empty body completes the response.
std::string RedirectTo(std::string_view location) {
  return Head("302 Found\r\nLocation: " + std::string(location) + "\r\nContent-Length: 0");
}

// What a hop gives: its response, then the end or a break.
struct Hop {
  // Head and body together, as raw bytes.
  std::string response;
  bool breaksOff = false;                     // fails after the response instead of ending
  BodyFraming framing = BodyFraming::AsSent;  // as a transport that frames the body gives it
};

// Hands out one stored response in pieces. It holds its own copy of the hop, so it does not depend
// on the transport's map while being read.
class FakeStream : public HopStream {
 public:
  explicit FakeStream(Hop hop, std::chrono::milliseconds delay)
      : hop_(std::move(hop)), delay_(delay) {}

  std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
    // The exchange leaves zero behind, so only the first read sleeps, however many pieces the
    // response takes.
    std::this_thread::sleep_for(std::exchange(delay_, 0ms));
    // A few bytes at a time, as a connection may give them.
    const std::size_t taken = std::min({size, std::size_t{1000}, hop_.response.size() - at_});
    // All bytes have been given by now. Zero reports an orderly end and nullopt a failure, so a
    // hop that breaks off still delivers its partial body first.
    if (taken == 0) return hop_.breaksOff ? std::nullopt : std::optional<std::size_t>(0);
    std::copy_n(hop_.response.data() + at_, taken, buffer);
    // The piece never exceeds what is left, so at_ stops at the response's size and the
    // subtraction above cannot wrap.
    at_ += taken;
    return taken;
  }
  // Lets a head say "chunked" while the bytes after it are already the plain body, which the row
  // for a framed body relies on.
  BodyFraming Framing() const override { return hop_.framing; }

 private:
  Hop hop_;
  std::chrono::milliseconds delay_;
  std::size_t at_ = 0;
};

// Addresses are "scheme://host/path"; a hop not in `hops` does not connect.
class FakeTransport : public FetchTransport {
 public:
  explicit FakeTransport(std::map<std::string, Hop> hops) : hops_(std::move(hops)) {}

  std::optional<WebAddress> Parse(std::string_view url) override {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view rest = url.substr(colon + 3);
    return WebAddress{std::string(url.substr(0, colon)),
                      std::string(rest.substr(0, rest.find('/')))};
  }
  // Absolute, or from the root of the base's host.
  std::optional<std::string> Resolve(std::string_view base, std::string_view location) override {
    if (location.find("://") != std::string_view::npos) return std::string(location);
    if (!location.starts_with('/')) return std::nullopt;
    const std::size_t hostStart = base.find("://") + 3;
    return std::string(base.substr(0, base.find('/', hostStart))) + std::string(location);
  }
  std::unique_ptr<HopStream> Open(std::string_view url, FetchDeadline deadline) override {
    // Noted before the lookup, so an attempt that finds no connection still shows in the list.
    opened.emplace_back(url);
    deadlines.push_back(deadline);
    const auto hop = hops_.find(std::string(url));
    if (hop == hops_.end()) return nullptr;
    return std::make_unique<FakeStream>(hop->second, firstReadDelay);
  }

  std::vector<std::string> opened;
  std::vector<FetchDeadline> deadlines;
  std::chrono::milliseconds firstReadDelay{0};

 private:
  std::map<std::string, Hop> hops_;
};

// r0 -> r1 -> ... -> r`redirects`, which gives the page.
std::map<std::string, Hop> Chain(int redirects) {
  std::map<std::string, Hop> hops;
  // Chain(2) makes r0 lead to r1 and r1 to r2, where the page added below the loop waits.
  for (int i = 0; i < redirects; ++i)
    hops["http://a/r" + std::to_string(i)] = {RedirectTo("/r" + std::to_string(i + 1))};
  hops["http://a/r" + std::to_string(redirects)] = {Page("end")};
  return hops;
}
// Counts hops, not redirects: a chain of n redirects read to its page opens n + 1 addresses.
std::vector<std::string> ChainOpened(int hops) {
  std::vector<std::string> opened;
  for (int i = 0; i < hops; ++i) opened.push_back("http://a/r" + std::to_string(i));
  return opened;
}

struct Route {
  const char* label;
  std::map<std::string, Hop> hops;
  std::string start;
  // Empty when the fetch must fail.
  std::optional<std::u16string> text;
  // The whole sequence in order, so an extra, missing or repeated connection fails the row.
  std::vector<std::string> opened;
};

std::vector<Route> Routes() {
  // One byte over. Its row declares no length, so the excess shows only as the body is read.
  const std::string pastTheCap(FetchPolicy::kBodyCap + 1, 'x');
  // Where a redirect is refused for its scheme downgrade or for being one too many, the target
  // still holds a good page. A loop that followed it would return text and fail the row. The two
  // longest chains open the same addresses, but the last of them gives the page in one and yet
  // another redirect in the other.
  return {
      {"the page at once", {{"http://a/", {Page("ok")}}}, "http://a/", u"ok", {"http://a/"}},
      {"a relative redirect",
       {{"http://a/", {RedirectTo("/p")}}, {"http://a/p", {Page("ok")}}},
       "http://a/",
       u"ok",
       {"http://a/", "http://a/p"}},
      {"the last redirect allowed", Chain(FetchPolicy::kMaxRedirects), "http://a/r0", u"end",
       ChainOpened(FetchPolicy::kMaxRedirects + 1)},
      {"one redirect too many: never followed", Chain(FetchPolicy::kMaxRedirects + 1),
       "http://a/r0", std::nullopt, ChainOpened(FetchPolicy::kMaxRedirects + 1)},
      {"up from http to https",
       {{"http://a/", {RedirectTo("https://b/")}}, {"https://b/", {Page("ok")}}},
       "http://a/",
       u"ok",
       {"http://a/", "https://b/"}},
      {"down from https to http: refused",
       {{"https://a/", {RedirectTo("http://a/")}}, {"http://a/", {Page("ok")}}},
       "https://a/",
       std::nullopt,
       {"https://a/"}},
      {"away from the web: refused",
       {{"http://a/", {RedirectTo("ftp://a/")}}},
       "http://a/",
       std::nullopt,
       {"http://a/"}},
      {"to no host: refused",
       {{"http://a/", {RedirectTo("http:///p")}}},
       "http://a/",
       std::nullopt,
       {"http://a/"}},
      {"a Location that does not resolve",
       {{"http://a/", {RedirectTo("p")}}},
       "http://a/",
       std::nullopt,
       {"http://a/"}},
      {"a redirect without a Location",
       {{"http://a/", {Head("302 Found\r\nContent-Length: 0")}}},
       "http://a/",
       std::nullopt,
       {"http://a/"}},
      {"no connection", {}, "http://a/", std::nullopt, {"http://a/"}},
      {"a redirect to no connection",
       {{"http://a/", {RedirectTo("/gone")}}},
       "http://a/",
       std::nullopt,
       {"http://a/", "http://a/gone"}},
      {"a hop that breaks off",
       {{"http://a/", {Head("200 OK") + "part", true}}},
       "http://a/",
       std::nullopt,
       {"http://a/"}},
      {"an unsized page ends with its connection",
       {{"http://a/", {Head("200 OK") + "whole"}}},
       "http://a/",
       u"whole",
       {"http://a/"}},
      {"cut short of its length",
       {{"http://a/", {Head("200 OK\r\nContent-Length: 9") + "part"}}},
       "http://a/",
       std::nullopt,
       {"http://a/"}},
      {"not the page's status",
       {{"http://a/", {Head("404 Not Found\r\nContent-Length: 2") + "no"}}},
       "http://a/",
       std::nullopt,
       {"http://a/"}},
      {"a head past the cap",
       {{"http://a/", {Head("200 OK\r\nX-Big: " + std::string(FetchPolicy::kHeadCap, 'a'))}}},
       "http://a/",
       std::nullopt,
       {"http://a/"}},
      {"a body past the cap",
       {{"http://a/", {Head("200 OK") + pastTheCap}}},
       "http://a/",
       std::nullopt,
       {"http://a/"}},
      {"a body the transport framed",
       {{"http://a/",
         {Head("200 OK\r\nTransfer-Encoding: chunked") + "ok", false, BodyFraming::Dechunked}}},
       "http://a/",
       u"ok",
       {"http://a/"}},
      {"GBK, as the page is read",
       {{"http://a/", {Page("2024\xC4\xEA")}}},
       "http://a/",
       u"2024年",
       {"http://a/"}},
      {"a start address not of the web", {}, "ftp://a/", std::nullopt, {}},
      {"no address at all", {}, "nonsense", std::nullopt, {}},
  };
}

TEST(FetchLoopTest, Routes) {
  for (const Route& route : Routes()) {
    // A fresh transport for each route, so the opened list starts empty.
    FakeTransport transport(route.hops);
    EXPECT_EQ(FetchPage(transport, route.start), route.text) << route.label;
    EXPECT_EQ(transport.opened, route.opened) << route.label;
  }
}

// One deadline, set when the fetch starts, bounds every hop.
TEST(FetchLoopTest, EveryHopHasTheFetchsOneDeadline) {
  FakeTransport transport(Chain(3));
  // The deadline is fixed somewhere between these two clock readings, so it must lie from before +
  // 5s to after + 5s. A bound restarted at each hop would break the equality with the first.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(FetchPage(transport, "http://a/r0", 5s), u"end");
  const auto after = std::chrono::steady_clock::now();
  // Three redirects and the page make four hops; with fewer, the loop below would prove too
  // little.
  ASSERT_EQ(transport.deadlines.size(), 4u);
  for (const FetchDeadline deadline : transport.deadlines) {
    EXPECT_EQ(deadline, transport.deadlines.front());
    EXPECT_GE(deadline, before + 5s);
    EXPECT_LE(deadline, after + 5s);
  }
}

TEST(FetchLoopTest, NoHopOpensOnceTheDeadlineHasPassed) {
  // With no time at all even the start address is not opened, although its page is there.
  FakeTransport atOnce(Chain(0));
  EXPECT_EQ(FetchPage(atOnce, "http://a/r0", 0ms), std::nullopt);
  EXPECT_TRUE(atOnce.opened.empty());

  // The first hop outlasts the whole bound: its redirect is not followed.
  FakeTransport slow(Chain(1));
  // The stream ignores the deadline and gives its redirect after 60 ms, well past the 20 ms bound.
  // The loop itself has to notice, so r0 is the only address opened.
  slow.firstReadDelay = 60ms;
  EXPECT_EQ(FetchPage(slow, "http://a/r0", 20ms), std::nullopt);
  EXPECT_EQ(slow.opened, ChainOpened(1));
}

}  // namespace
}  // namespace tamrel
