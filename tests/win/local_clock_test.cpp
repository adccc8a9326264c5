// The Windows clock through a fake of its calls that models a zone: the
// shared clock rows (support/clock_rows.h), and the instant that goes to
// the helper.
#include "host/win/local_clock.h"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>
#include <variant>
#include <vector>

#include "host/win/system_time.h"
#include "support/clock_rows.h"
#include "support/value_printers.h"
#include "support/zone_rows.h"

namespace tamrel::win_host {
namespace {

long MillisecondsOf(const ClockInstant& instant) { return instant.nanoseconds / 1'000'000; }

// A clock in one of the modelled zones that moves only when set, and can
// be told to refuse.
class FakeClock {
 public:
  explicit FakeClock(std::int64_t utc, WORD milliseconds = 123,
                     const testing::ZoneModel& zone = testing::Zone("Europe/Berlin"))
      : zone_(zone) {
    now = *SystemTimeAt(utc, milliseconds);
  }
  SYSTEMTIME now{};
  bool refuse = false;
  std::vector<ClockInstant> writes;
  std::vector<ClockRequestKind> kinds;

  ClockApi Api() {
    return {[this] { return now; }, [this](std::int64_t utc) { return zone_.OffsetAt(utc); },
            [this](ClockRequestKind kind, const ClockInstant& value) {
              writes.push_back(value);
              kinds.push_back(kind);
              if (refuse) return false;
              now = *SystemTimeAt(value.seconds, static_cast<WORD>(MillisecondsOf(value)));
              return true;
            }};
  }

 private:
  const testing::ZoneModel& zone_;
};

// The Windows clock through a fake of its calls, in a modelled zone,
// reading `now` to the millisecond: the instant handed to the helper.
std::optional<ClockInstant> WindowsInstant(std::string_view zone, const ClockInstant& now,
                                           const testing::ClockSet& set, std::int64_t floor) {
  FakeClock clock(now.seconds, static_cast<WORD>(now.nanoseconds / 1'000'000), testing::Zone(zone));
  const bool done = std::holds_alternative<DateValue>(set)
                        ? SetLocalDate(std::get<DateValue>(set), clock.Api(), floor)
                        : SetLocalTimeOfDay(std::get<TimeValue>(set), clock.Api(), floor);
  if (!done || clock.writes.size() != 1) return std::nullopt;
  return clock.writes[0];
}

TEST(LocalClockTest, TheClockRows) { testing::ExpectClockRows(WindowsInstant); }

TEST(LocalClockTest, APassAtADaylightSavingChangeSetsTheInstantInEffect) {
  testing::ExpectZoneRows(WindowsInstant);
}

TEST(LocalClockTest, TheFloorIsAnInstantWhateverTheZone) {
  testing::ExpectFloorRows(WindowsInstant);
}

// 2026-12-21 23:59:58.123 in Berlin (+1).
constexpr std::int64_t kWinterEvening = 1797897598 - 3600;

TEST(LocalClockTest, ReadsDateAndTimeOfDay) {
  FakeClock clock(kWinterEvening);
  const LocalNow now = CurrentLocalNow(clock.Api());
  EXPECT_EQ(now.date, (DateValue{2026, 12, 21}));
  EXPECT_EQ(now.time, (TimeValue{23, 59, 58}));
}

// Nothing before the build floor is asked for; each request says which
// half it sets, and the helper's refusal is reported. (What SYSTEMTIME
// cannot hold is the helper's to refuse: the channel's table.)
TEST(LocalClockTest, EachRequestSaysItsHalfAndRefusalIsReported) {
  FakeClock clock(kWinterEvening);
  EXPECT_FALSE(SetLocalDate({2003, 6, 3}, clock.Api()));  // the real build floor
  EXPECT_TRUE(clock.writes.empty());
  clock.refuse = true;
  EXPECT_FALSE(SetLocalDate({2015, 6, 3}, clock.Api(), testing::kNoFloor));
  EXPECT_FALSE(SetLocalTimeOfDay({8, 30, 5}, clock.Api(), testing::kNoFloor));
  EXPECT_EQ(clock.kinds, (std::vector{ClockRequestKind::SetDate, ClockRequestKind::SetTime}));
}

}  // namespace
}  // namespace tamrel::win_host
