// The panel's page source: the page reader (tamrel-page.so) loaded at the
// first fetch, once the panel has been painted, and asked from then on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/page_source.h"

namespace tamrel::panel {

// Where the program looks for its page reader, in order: beside its own
// executable (a build tree), then where the package installs it.
std::vector<std::string> PageModulePlaces();

class LoadedPageSource final : public PageSource {
 public:
  explicit LoadedPageSource(std::vector<std::string> places = PageModulePlaces());

  // The first call loads the reader from the first of the places that has
  // one. Without one every fetch fails, as without a network, and one line
  // on standard error says why.
  std::optional<std::u16string> FetchPageText(std::string_view url) override;

 private:
  std::vector<std::string> places_;
  bool tried_ = false;
  std::unique_ptr<PageSource> reader_;
};

}  // namespace tamrel::panel
