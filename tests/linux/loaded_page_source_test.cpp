// The panel's page reader, loaded at the first fetch as the panel loads it:
// the module the build makes reads the page, and without a usable one every
// fetch fails, as without a network, after one line that says why.
#include "panel/linux/loaded_page_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/linux/support/loopback_http_server.h"

namespace tamrel::panel {
namespace {

using testing::CloseConnection;
using testing::LoopbackHttpServer;
using testing::Send;

TEST(LoadedPageSourceTest, TheBuiltReaderReadsThePageFromTheFirstPlaceThatHasIt) {
  LoopbackHttpServer server;
  server.Handle("/stime.asp",
                {Send{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"},
                 CloseConnection{}});
  LoadedPageSource source({"/nonexistent/tamrel-page.so", TAMREL_TEST_PAGE_MODULE});
  EXPECT_EQ(source.FetchPageText(server.Url("/stime.asp")), u"hello");
  EXPECT_EQ(source.FetchPageText(server.Url("/stime.asp")), u"hello");
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(LoadedPageSourceTest, WithoutAUsableReaderEveryFetchFailsAfterOneLine) {
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / "tamrel-no-reader";
  std::filesystem::create_directories(folder);
  const std::string text = (folder / "tamrel-page.so").string();
  std::ofstream(text) << "not a shared object\n";
  struct Case {
    const char* name;
    std::vector<std::string> places;
    std::string says;
  };
  const Case cases[] = {
      {"no place", {}, "tamrel-page.so is in none of its places"},
      {"missing",
       {(folder / "missing" / "tamrel-page.so").string()},
       "tamrel-page.so is in none of its places"},
      {"not a module", {text}, text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    LoadedPageSource source(c.places);
    // Nothing listens there: a reader, had one loaded, would fail too.
    EXPECT_EQ(source.FetchPageText("http://127.0.0.1:9/stime.asp"), std::nullopt);
    EXPECT_EQ(source.FetchPageText("http://127.0.0.1:9/stime.asp"), std::nullopt);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string line = "tamrel: cannot load the page reader: ";
    EXPECT_EQ(said.find(line), 0u) << said;
    EXPECT_EQ(said.find(line, 1), std::string::npos) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tamrel::panel
