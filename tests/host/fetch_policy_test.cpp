// What the page fetch accepts, the same table on every platform.
#include "host/fetch_policy.h"

#include <gtest/gtest.h>

namespace tamrel {
namespace {

using Answer = FetchPolicy::Answer;

TEST(FetchPolicyTest, StatusClasses) {
  const struct {
    int status;
    Answer answer;
  } rows[] = {
      {200, Answer::kPage},     {203, Answer::kPage},     {204, Answer::kPage},
      {206, Answer::kPage},     {299, Answer::kPage},     {301, Answer::kRedirect},
      {302, Answer::kRedirect}, {303, Answer::kRedirect}, {307, Answer::kRedirect},
      {308, Answer::kRedirect}, {0, Answer::kFailure},    {100, Answer::kFailure},
      {199, Answer::kFailure},  {300, Answer::kFailure},  {304, Answer::kFailure},
      {305, Answer::kFailure},  {306, Answer::kFailure},  {309, Answer::kFailure},
      {404, Answer::kFailure},  {500, Answer::kFailure},  {-1, Answer::kFailure},
  };
  for (const auto& row : rows)
    EXPECT_EQ(FetchPolicy::ForStatus(row.status), row.answer) << row.status;
}

TEST(FetchPolicyTest, WhereARedirectMayLead) {
  const struct {
    int followed;
    const char* from;
    const char* to;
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
  EXPECT_TRUE(FetchPolicy::MayRead(2 * FetchPolicy::kBodyCap, true));
  EXPECT_FALSE(FetchPolicy::MayRead(2 * FetchPolicy::kBodyCap + 1, true));
  EXPECT_FALSE(FetchPolicy::MayRead(UINT64_MAX, true));
}

TEST(FetchPolicyTest, BodyCapCountsText) {
  EXPECT_TRUE(FetchPolicy::BodyFits(0));
  EXPECT_TRUE(FetchPolicy::BodyFits(std::size_t{1} << 20));
  EXPECT_FALSE(FetchPolicy::BodyFits((std::size_t{1} << 20) + 1));
}

TEST(FetchPolicyTest, Bounds) {
  EXPECT_EQ(FetchPolicy::kTimeout, std::chrono::seconds(60));
  EXPECT_EQ(FetchPolicy::kMaxRedirects, 5);
  EXPECT_EQ(FetchPolicy::kBodyCap, std::size_t{1} << 20);
  EXPECT_EQ(FetchPolicy::kHeadCap, std::size_t{64} << 10);
}

}  // namespace
}  // namespace tamrel
