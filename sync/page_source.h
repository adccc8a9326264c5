// Where the pass gets the time page: the platform's HTTP fetch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamrel {

class PageSource {
 public:
  PageSource() = default;
  PageSource(const PageSource&) = delete;
  PageSource& operator=(const PageSource&) = delete;
  virtual ~PageSource() = default;

  // HTTP GET of `url`; returns the whole response body as text, or nullopt
  // on any failure (no connection, time-out, non-2xx status, oversized
  // body). Returns only when the answer has come or the request has failed;
  // the window's events may be handled meanwhile, on the same thread.
  virtual std::optional<std::u16string> FetchPageText(std::string_view url) = 0;
};

}  // namespace tamrel
