/*
 * Fetches page text through a shared module opened at the first fetch. FetchPageText tries the
 * candidate paths in order until one yields a PageSource, keeps it in reader_ and hands it each
 * url from then on. tried_ lets the search happen only once, whether or not it succeeded.
 */
#include "panel/linux/loaded_page_source.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "host/linux/beside_this_program.h"
#include "host/linux/page_module.h"

#ifndef TAMREL_PAGE_MODULE_FROM_BINDIR
#error "TAMREL_PAGE_MODULE_FROM_BINDIR: the page reader's folder from the programs' folder"
#endif

namespace tamrel::panel {
namespace {

constexpr char kModuleName[] = "tamrel-page.so";

}  // namespace

std::vector<std::string> PageModulePlaces() {
  const std::string beside = linux_host::BesideThisProgram(kModuleName);
  // Without a path beside the program there are no places at all, and the first fetch reports just
  // that.
  if (beside.empty()) return {};
  return {beside, linux_host::BesideThisProgram(TAMREL_PAGE_MODULE_FROM_BINDIR "/" +
                                                std::string(kModuleName))};
}

LoadedPageSource::LoadedPageSource(std::vector<std::string> places) : places_(std::move(places)) {}

std::optional<std::u16string> LoadedPageSource::FetchPageText(std::string_view url) {
  if (!tried_) {
    tried_ = true;
    std::string why = std::string(kModuleName) + " is in none of its places";
    for (const std::string& place : places_) {
      if (access(place.c_str(), F_OK) != 0) continue;
      // Never closed: Qt keeps objects of its own made in there.
      void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      void* entry = module != nullptr ? dlsym(module, kTamrelNewPageSource) : nullptr;
      if (entry != nullptr) {
        reader_.reset(reinterpret_cast<decltype(&TamrelNewPageSource)>(entry)());
        break;
      }
      // A file that is present but unusable replaces `why` and the search goes on, so the last
      // such failure is the one printed.
      const char* error = dlerror();
      why = error != nullptr ? error : place + ": cannot be loaded";
    }
    if (!reader_) std::fprintf(stderr, "tamrel: cannot load the page reader: %s\n", why.c_str());
  }
  if (!reader_) return std::nullopt;
  return reader_->FetchPageText(url);
}

}  // namespace tamrel::panel
