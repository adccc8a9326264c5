// The fetch's routes, one table for both platforms' fetch tests: the paths
// a server answers, each with bytes as written, where the fetch starts, and
// what it must give. The Linux suite serves them itself; the Windows one,
// under Wine, has hostile_server serve them (its "route" command). Standard
// C++ and zlib; test support only.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/fetch_policy.h"
#include "tests/support/compress.h"

namespace tamrel::testing {

// Where a piece names the server itself: "http://127.0.0.1:<port>".
inline constexpr std::string_view kOrigin = "{origin}";

struct RouteHop {
  std::string path;
  std::vector<std::string> pieces;  // sent in turn, a short pause between, then the close
  bool holds = false;               // instead of the close, the line held open in silence
};

struct FetchRoute {
  std::string name;  // letters, digits and '_'
  std::vector<RouteHop> hops;
  std::string start;
  std::optional<std::u16string> text;  // nullopt: the fetch fails, and before its time-out
};

inline void PrintTo(const FetchRoute& route, std::ostream* out) { *out << route.name; }

// What every request of the fetch carries, on every path: codings it
// decodes, and every cache on the way asked for a fresh answer.
inline constexpr std::string_view kRequestFields[] = {
    "Accept-Encoding: gzip, deflate",
    "Cache-Control: no-cache",
    "Pragma: no-cache",
    "User-Agent: Tamrel/1.00",
};

// Those of kRequestFields that a request's head (the request line, then a
// field a line, CR LF between) lacks; names are compared without regard
// to case, values as written.
inline std::vector<std::string> MissingRequestFields(std::string_view head) {
  const auto lowered = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  const auto trimmed = [](std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
  };
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t end = head.find("\r\n");
    lines.push_back(head.substr(0, end));
    if (end == std::string_view::npos) break;
    head.remove_prefix(end + 2);
  }
  std::vector<std::string> missing;
  for (const std::string_view field : kRequestFields) {
    const std::size_t colon = field.find(':');
    bool found = false;
    for (const std::string_view line : lines) {
      const std::size_t lineColon = line.find(':');
      found = found || (lineColon != std::string_view::npos &&
                        lowered(line.substr(0, lineColon)) == lowered(field.substr(0, colon)) &&
                        trimmed(line.substr(lineColon + 1)) == trimmed(field.substr(colon + 1)));
    }
    if (!found) missing.emplace_back(field);
  }
  return missing;
}

namespace routes {

// A time page's shape, with 年, 月 and 日 in GBK, and in UTF-8.
inline const std::string kGbkPage =
    "<html>2024\xC4\xEA"
    "5\xD4\xC2"
    "6\xC8\xD5 var hrs = 8; var min = 30; var sec = 5;</html>";
inline const std::string kUtf8Page =
    "<html>2024\xE5\xB9\xB4"
    "5\xE6\x9C\x88"
    "6\xE6\x97\xA5 var hrs = 8; var min = 30; var sec = 5;</html>";
inline const std::u16string kPageText =
    u"<html>2024年5月6日 var hrs = 8; var min = 30; var sec = 5;</html>";
inline constexpr std::string_view kHtml = "Content-Type: text/html\r\n";

inline std::string Head(int status, std::string_view fields) {
  return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Status") + "\r\n" +
         std::string(fields) + "\r\n";
}
inline std::string Answer(int status, std::string_view body, std::string_view fields = {}) {
  return Head(status,
              "Content-Length: " + std::to_string(body.size()) + "\r\n" + std::string(fields)) +
         std::string(body);
}
inline std::string Chunk(std::string_view data) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string size;
  for (std::size_t n = data.size(); n > 0 || size.empty(); n /= 16) size.insert(0, 1, kHex[n % 16]);
  return size + "\r\n" + std::string(data) + "\r\n";
}
inline constexpr std::string_view kNoMoreChunks = "0\r\n\r\n";
inline std::string Moved(int status, std::string_view location) {
  return Answer(status, "moved", "Location: " + std::string(location) + "\r\n");
}

// One path answered with one response.
inline FetchRoute One(std::string name, std::string response, std::optional<std::u16string> text) {
  return {std::move(name), {{"/p", {std::move(response)}}}, "/p", std::move(text)};
}
// `from` redirects to the page.
inline FetchRoute ToPage(std::string name, std::string redirect) {
  return {std::move(name),
          {{"/from", {std::move(redirect)}}, {"/page", {Answer(200, kGbkPage, kHtml)}}},
          "/from",
          kPageText};
}
// /hop/k redirects to /hop/k+1, and /hop/10 is the page.
inline FetchRoute Hops(std::string name, int first, std::optional<std::u16string> text) {
  FetchRoute route{std::move(name), {}, "/hop/" + std::to_string(first), std::move(text)};
  for (int k = first; k < 10; ++k)
    route.hops.push_back(
        {"/hop/" + std::to_string(k), {Moved(302, "/hop/" + std::to_string(k + 1))}});
  route.hops.push_back({"/hop/10", {Answer(200, kGbkPage, kHtml)}});
  return route;
}

}  // namespace routes

inline std::vector<FetchRoute> FetchRoutes() {
  using namespace routes;
  const std::size_t cap = FetchPolicy::kBodyCap;
  const std::string gzip = "Content-Encoding: gzip\r\n";
  const std::string deflate = "Content-Encoding: deflate\r\n";
  std::string brokenGzip = Gzip(kGbkPage);
  brokenGzip[brokenGzip.size() / 2] ^= 0x55;
  // The split falls inside 年, and the pieces arrive apart.
  const std::size_t split = kGbkPage.find('\xC4') + 1;
  std::vector<FetchRoute> table = {
      // Bodies and their decoding
      One("gbk_undeclared", Answer(200, kGbkPage, kHtml), kPageText),
      One("utf8_declared", Answer(200, kUtf8Page, "Content-Type: text/html; charset=UTF-8\r\n"),
          kPageText),
      One("gb2312_declared_quoted",
          Answer(200, kGbkPage, "Content-Type: text/html; charset=\"gb2312\"\r\n"), kPageText),
      One("malformed_bytes",
          Answer(200,
                 "a\xFF\xC4\xEA"
                 "b\xC4",
                 kHtml),
          u"a\uFFFD年b\uFFFD"),
      One("gzip", Answer(200, Gzip(kGbkPage), gzip), kPageText),
      One("deflate_zlib", Answer(200, Zlib(kGbkPage), deflate), kPageText),
      One("deflate_raw", Answer(200, RawDeflate(kGbkPage), deflate), kPageText),
      {"chunked_split_in_a_character",
       {{"/p",
         {Head(200, "Transfer-Encoding: chunked\r\n") + Chunk(kGbkPage.substr(0, split)),
          Chunk(kGbkPage.substr(split)) + std::string(kNoMoreChunks)}}},
       "/p",
       kPageText},
      One("broken_gzip", Answer(200, brokenGzip, gzip), std::nullopt),
      // Statuses: the page's markers in every body, so only the status decides
      One("status_203", Answer(203, kGbkPage, kHtml), kPageText),
      One("status_299", Answer(299, kGbkPage, kHtml), kPageText),
      One("status_204", Answer(204, ""), u""),
      // Redirects
      ToPage("absolute_redirect", Moved(302, std::string(kOrigin) + "/page")),
      Hops("five_redirects", 5, kPageText),
      Hops("six_redirects", 4, std::nullopt),
      {"redirect_loop",
       {{"/loop/a", {Moved(302, "/loop/b")}}, {"/loop/b", {Moved(301, "/loop/a")}}},
       "/loop/a",
       std::nullopt},
      One("redirect_without_a_location", Answer(302, "moved"), std::nullopt),
      One("redirect_to_ftp", Moved(302, "ftp://127.0.0.1/page"), std::nullopt),
      One("redirect_to_file", Moved(302, "file:///etc/hostname"), std::nullopt),
      One("redirect_to_data", Moved(302, "data:text/html,2024"), std::nullopt),
      One("redirect_to_gopher", Moved(302, "gopher://127.0.0.1/"), std::nullopt),
      // The body cap, plain and unpacked (zeros squeeze a thousandfold)
      One("cap_plain", Answer(200, std::string(cap, 'a')), std::u16string(cap, u'a')),
      One("over_cap_plain", Answer(200, std::string(cap + 1, 'a')), std::nullopt),
      One("over_cap_chunked",
          Head(200, "Transfer-Encoding: chunked\r\n") + Chunk(std::string(cap, 'a')) + Chunk("a") +
              std::string(kNoMoreChunks),
          std::nullopt),
      One("cap_unpacked", Answer(200, Gzip(std::string(cap, '0')), gzip),
          std::u16string(cap, u'0')),
      One("over_cap_unpacked", Answer(200, Gzip(std::string(cap + 1, '0')), gzip), std::nullopt),
      One("gzip_bomb", Answer(200, Gzip(std::string(64 * cap, '0')), gzip), std::nullopt),
      // Answers broken off, or not HTTP
      One("cut_short_of_its_length", Head(200, "Content-Length: 1000\r\n") + "2024\xC4\xEA",
          std::nullopt),
      One("nothing_at_all", "", std::nullopt),
      One("not_http", "SSH-2.0-OpenSSH_9.2\r\n\r\n", std::nullopt),
      // Only the head can end this one before the time-out.
      {"declared_past_the_cap_then_silence",
       {{"/p", {Head(200, "Content-Length: " + std::to_string(cap + 1) + "\r\n") + "a"}, true}},
       "/p",
       std::nullopt},
  };
  for (const int status : {301, 302, 303, 307, 308})
    table.push_back(ToPage("moved_" + std::to_string(status), Moved(status, "/page")));
  for (const int status : {300, 304, 404, 410, 500, 503})
    table.push_back(
        One("status_" + std::to_string(status), Answer(status, kGbkPage, kHtml), std::nullopt));
  return table;
}

}  // namespace tamrel::testing
