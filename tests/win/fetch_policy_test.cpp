// Which answers the page fetch accepts and where a redirect may lead.
#include "host/win/fetch_policy.h"

#include <gtest/gtest.h>

namespace tamrel::win_host {
namespace {

// Both predicates run on every status here, so a status may belong to one class or to neither, but
// not to both.
TEST(FetchPolicyTest, StatusClasses) {
  for (unsigned long status : {200ul, 203ul, 204ul, 299ul}) {
    EXPECT_TRUE(IsSuccessStatus(status)) << status;
    EXPECT_FALSE(IsRedirectStatus(status)) << status;
  }
  for (unsigned long status : {301ul, 302ul, 303ul, 307ul, 308ul}) {
    EXPECT_TRUE(IsRedirectStatus(status)) << status;
    EXPECT_FALSE(IsSuccessStatus(status)) << status;
  }
  // 300, 304 and 305 lie in the 3xx range and still count as no redirect, so a plain check for 300
  // to 399 would fail here. 199 and 300 are the values just outside the success range.
  for (unsigned long status : {0ul, 100ul, 199ul, 300ul, 304ul, 305ul, 404ul, 500ul}) {
    EXPECT_FALSE(IsSuccessStatus(status)) << status;
    EXPECT_FALSE(IsRedirectStatus(status)) << status;
  }
}

// One Location header as the server sends it, with the whole URL it must lead to.
struct RedirectRow {
  const wchar_t* location;
  const wchar_t* target;  // nullptr: refused
};

TEST(FetchPolicyTest, RedirectTargets) {
  // Base for the relative rows: "other.asp" replaces only the last path segment,
  // "/moved/stime.asp" the whole path, and "//mirror.example.cn/stime.asp" the host too, keeping
  // just the scheme.
  const std::wstring current = L"http://www.example.cn/stime.asp";
  const RedirectRow rows[] = {
      {L"/moved/stime.asp", L"http://www.example.cn/moved/stime.asp"},
      {L"other.asp", L"http://www.example.cn/other.asp"},
      {L"http://time.example.cn:8080/stime.asp", L"http://time.example.cn:8080/stime.asp"},
      {L"https://www.example.cn/stime.asp", L"https://www.example.cn/stime.asp"},
      {L"//mirror.example.cn/stime.asp", L"http://mirror.example.cn/stime.asp"},
      // Nothing but the web.
      {L"", nullptr},
      {L"ftp://www.example.cn/stime.asp", nullptr},
      {L"file:///c:/windows/win.ini", nullptr},
      {L"mailto:someone@example.cn", nullptr},
      {L"javascript:alert(1)", nullptr},
  };
  for (const RedirectRow& row : rows) {
    const auto target = RedirectTarget(current, row.location);
    if (row.target) {
      // Asserted, not expected, because the next line dereferences the optional.
      ASSERT_TRUE(target) << "Location: " << testing::PrintToString(std::wstring(row.location));
      EXPECT_EQ(*target, row.target);
    } else {
      EXPECT_FALSE(target) << "Location: " << testing::PrintToString(std::wstring(row.location));
    }
  }
}

}  // namespace
}  // namespace tamrel::win_host
