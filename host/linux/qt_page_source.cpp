/*
 * Hands each address, with the stored proxy source, to the free FetchPageText and returns its
 * result unchanged.
 */
#include "host/linux/qt_page_source.h"

#include <utility>

#include "host/linux/page_fetch.h"

namespace tamrel::linux_host {

QtPageSource::QtPageSource(ProxySource proxies) : proxies_(std::move(proxies)) {}

std::optional<std::u16string> QtPageSource::FetchPageText(std::string_view url) {
  return linux_host::FetchPageText(proxies_, url);
}

}  // namespace tamrel::linux_host
