// What the page fetch accepts, the same table on every platform.
#include "host/fetch_policy.h"

#include <gtest/gtest.h>

namespace tamrel {
namespace {

using Answer = FetchPolicy::Answer;

// Status codes, redirect targets, declared lengths and body sizes are each put to FetchPolicy's
// static functions, with rows on both sides of every limit. No connection or state is involved, so
// the tests can run in any order. Of the 3xx codes tried, just 301, 302, 303, 307 and 308 count as
// redirects; 300, 304, 305, 306 and 309 are failures, like codes outside 2xx.
TEST(FetchPolicyTest, StatusClasses) {
  const struct {
    int status;
    Answer answer;
  } rows[] = {
      {200, Answer::Page},     {203, Answer::Page},     {204, Answer::Page},
      {206, Answer::Page},     {299, Answer::Page},     {301, Answer::Redirect},
      {302, Answer::Redirect}, {303, Answer::Redirect}, {307, Answer::Redirect},
      {308, Answer::Redirect}, {0, Answer::Failure},    {100, Answer::Failure},
      {199, Answer::Failure},  {300, Answer::Failure},  {304, Answer::Failure},
      {305, Answer::Failure},  {306, Answer::Failure},  {309, Answer::Failure},
      {404, Answer::Failure},  {500, Answer::Failure},  {-1, Answer::Failure},
  };
  for (const auto& row : rows)
    EXPECT_EQ(FetchPolicy::ForStatus(row.status), row.answer) << row.status;
}

TEST(FetchPolicyTest, WhereARedirectMayLead) {
  const struct {
    // Redirects already followed, not counting the one being asked about. With a limit of 5, a
    // count of 4 permits the fifth and 5 refuses the sixth; a negative count is refused as well.
    int followed;
    const char* from;
    const char* to;
    // The host of the target; an empty one is refused even for http.
    const char* host;
    bool follows;
  } rows[] = {
      {0, "http", "http", "www.example.cn", true},
      {0, "http", "https", "www.example.cn", true},
      {0, "https", "https", "www.example.cn", true},
      {0, "HTTP", "Https", "www.example.cn", true},   // however the parser spells them
      {0, "https", "http", "www.example.cn", false},  // never down to plain text
      {0, "HTTPS", "http", "www.example.cn", false},
      {0, "http", "ftp", "www.example.cn", false},
      {0, "http", "file", "", false},
      {0, "http", "file", "localhost", false},
      {0, "http", "javascript", "", false},
      {0, "http", "mailto", "", false},
      {0, "http", "ws", "www.example.cn", false},
      {0, "http", "", "www.example.cn", false},
      {0, "http", "http", "", false},  // no host to go to
      {0, "ftp", "http", "www.example.cn", false},
      {4, "http", "http", "www.example.cn", true},   // the fifth
      {5, "http", "http", "www.example.cn", false},  // the sixth
      {50, "http", "http", "www.example.cn", false},
      {-1, "http", "http", "www.example.cn", false},
  };
  // Both schemes matter: a web target does not make up for a start that is not of the web.
  for (const auto& row : rows) {
    EXPECT_EQ(FetchPolicy::MayFollow(row.followed, row.from, row.to, row.host), row.follows)
        << row.followed << " followed, " << row.from << " -> " << row.to << "://" << row.host;
  }
}

TEST(FetchPolicyTest, DeclaredLengthOverTheCapIsNotRead) {
  EXPECT_TRUE(FetchPolicy::MayRead(0, false));
  EXPECT_TRUE(FetchPolicy::MayRead(FetchPolicy::kBodyCap, false));
  EXPECT_FALSE(FetchPolicy::MayRead(FetchPolicy::kBodyCap + 1, false));
  // Compressed, it may still unpack to less than the cap, up to a point.
  EXPECT_TRUE(FetchPolicy::MayRead(FetchPolicy::kBodyCap + 1, true));
  // The compressed limit is twice the cap, 2,097,152 bytes, and inclusive; one byte more is
  // refused whatever it might unpack to.
  EXPECT_TRUE(FetchPolicy::MayRead(2 * FetchPolicy::kBodyCap, true));
  EXPECT_FALSE(FetchPolicy::MayRead(2 * FetchPolicy::kBodyCap + 1, true));
  EXPECT_FALSE(FetchPolicy::MayRead(UINT64_MAX, true));
}

// The limit itself fits: 1,048,576 bytes pass and 1,048,577 do not.
TEST(FetchPolicyTest, BodyCapCountsText) {
  EXPECT_TRUE(FetchPolicy::BodyFits(0));
  EXPECT_TRUE(FetchPolicy::BodyFits(std::size_t{1} << 20));
  EXPECT_FALSE(FetchPolicy::BodyFits((std::size_t{1} << 20) + 1));
}

// The fetch loop's routes are built from these constants and would shift along with them, so the
// literal values here are what makes a changed limit show.
TEST(FetchPolicyTest, Bounds) {
  EXPECT_EQ(FetchPolicy::kTimeout, std::chrono::seconds(60));
  EXPECT_EQ(FetchPolicy::kMaxRedirects, 5);
  EXPECT_EQ(FetchPolicy::kBodyCap, std::size_t{1} << 20);
  EXPECT_EQ(FetchPolicy::kHeadCap, std::size_t{64} << 10);
}

}  // namespace
}  // namespace tamrel
