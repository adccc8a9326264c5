// The page through Qt Network (page_fetch.h), as the core's port asks for it.
// The program loads it only at its first pass (page_module.h), so that Qt
// Network and what it brings are not loaded before the panel is painted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/linux/proxy_source.h"
#include "sync/page_source.h"

namespace tamrel::linux_host {

class QtPageSource final : public PageSource {
 public:
  explicit QtPageSource(ProxySource proxies);

  std::optional<std::u16string> FetchPageText(std::string_view url) override;

 private:
  ProxySource proxies_;
};

}  // namespace tamrel::linux_host
