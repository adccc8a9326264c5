// The records a clock helper is sent, and what it must do with each: the
// one table that every platform's helper is run against, whatever carries
// its records. Test support only; standard C++.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/civil_time.h"
#include "host/clock_protocol.h"

namespace tamrel::testing {

// A floor for helpers under test that can be given one; a real helper has
// its BuildFloor().
inline const std::int64_t kChannelFloor = CivilSeconds({2015, 1, 1}, {0, 0, 0});

enum class HelperDoes {
  Sets,         // sets exactly the record's instant and answers Done (or,
                // where the system refuses, NoRight)
  RefusesIt,    // answers Refused (Invalid), the clock untouched, and serves on
  EndsUnasked,  // answers nothing, sets nothing more, and ends
};

struct ChannelCase {
  std::string what;
  std::vector<unsigned char> bytes;  // one message
  HelperDoes does;
};

inline std::vector<unsigned char> RecordBytes(const ClockRequest& request) {
  std::vector<unsigned char> bytes(sizeof request);
  std::memcpy(bytes.data(), &request, sizeof request);
  return bytes;
}

inline std::vector<unsigned char> RecordBytes(std::uint32_t kind, std::uint32_t nanoseconds,
                                              std::int64_t seconds) {
  return RecordBytes(ClockRequest{kind, nanoseconds, seconds});
}

// The cases for a helper whose floor is `floor`.
inline std::vector<ChannelCase> ClockChannelCases(std::int64_t floor) {
  constexpr auto kDate = static_cast<std::uint32_t>(ClockRequestKind::SetDate);
  constexpr auto kTime = static_cast<std::uint32_t>(ClockRequestKind::SetTime);
  constexpr std::uint32_t kMost32 = std::numeric_limits<std::uint32_t>::max();
  constexpr std::int64_t kLeast64 = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMost64 = std::numeric_limits<std::int64_t>::max();
  const std::int64_t later = floor + CivilSeconds({1970, 6, 3}, {8, 30, 5});
  std::vector<unsigned char> longer = RecordBytes(kDate, 0, later);
  longer.push_back(0);
  std::vector<unsigned char> shorter = RecordBytes(kDate, 0, later);
  shorter.pop_back();
  return {
      {"a date", RecordBytes(kDate, 250'000'000, later), HelperDoes::Sets},
      {"a time, mid-second", RecordBytes(kTime, 500'000'000, later), HelperDoes::Sets},
      {"the floor itself", RecordBytes(kDate, 0, floor), HelperDoes::Sets},
      {"the last second of 9999", RecordBytes(kTime, 999'999'999, kLatestClockSeconds),
       HelperDoes::Sets},
      {"a second before the floor", RecordBytes(kDate, 999'999'999, floor - 1),
       HelperDoes::RefusesIt},
      {"the epoch", RecordBytes(kTime, 0, 0), HelperDoes::RefusesIt},
      {"before the epoch", RecordBytes(kTime, 0, -1), HelperDoes::RefusesIt},
      {"the year 10000", RecordBytes(kDate, 0, kLatestClockSeconds + 1), HelperDoes::RefusesIt},
      {"the least seconds", RecordBytes(kDate, 0, kLeast64), HelperDoes::RefusesIt},
      {"the most seconds", RecordBytes(kDate, 0, kMost64), HelperDoes::RefusesIt},
      {"a whole second of nanoseconds", RecordBytes(kTime, 1'000'000'000, later),
       HelperDoes::RefusesIt},
      {"the most nanoseconds", RecordBytes(kTime, kMost32, later), HelperDoes::RefusesIt},
      {"kind 0", RecordBytes(0, 0, later), HelperDoes::RefusesIt},
      {"kind 3", RecordBytes(3, 0, later), HelperDoes::RefusesIt},
      {"a kind with a high bit", RecordBytes(0x80000001u, 0, later), HelperDoes::RefusesIt},
      {"a kind of all ones", RecordBytes(kMost32, 0, later), HelperDoes::RefusesIt},
      {"an empty message", {}, HelperDoes::EndsUnasked},
      {"one byte", {1}, HelperDoes::EndsUnasked},
      {"a record one byte short", shorter, HelperDoes::EndsUnasked},
      {"a record one byte long", longer, HelperDoes::EndsUnasked},
      {"an answer's size", std::vector<unsigned char>(sizeof(ClockAnswer), 1),
       HelperDoes::EndsUnasked},
      {"a page of zeros", std::vector<unsigned char>(4096, 0), HelperDoes::EndsUnasked},
  };
}

}  // namespace tamrel::testing
