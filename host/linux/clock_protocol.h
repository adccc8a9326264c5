// The messages between the unprivileged program and its parent that holds
// the right to set the clock. Each message is one record on a
// SOCK_SEQPACKET socketpair and has a fixed size, so a record of any other
// length is malformed.
#pragma once

#include <cstdint>
#include <type_traits>

#include "sync/date_time.h"

namespace tamrel::linux_host {

enum class ClockRequestKind : std::uint32_t {
  SetDate = 1,  // fields: year, month, day; the time of day is kept
  SetTime = 2,  // fields: hour, minute, second; the date is kept
};

// Child to parent.
struct ClockRequest {
  std::uint32_t kind = 0;  // a ClockRequestKind; any other value is malformed
  std::int32_t fields[3] = {0, 0, 0};
};

enum class ClockAnswerKind : std::uint32_t {
  Done = 1,
  Refused = 2,
};

// Parent to child, one per request, in order. Before any request the
// parent sends one Done of its own: it holds only the right now, and serves.
struct ClockAnswer {
  std::uint32_t kind = 0;  // a ClockAnswerKind
  std::int32_t error = 0;  // errno of the refusal; 0 when done
};

static_assert(sizeof(ClockRequest) == 16 && std::is_trivially_copyable_v<ClockRequest>);
static_assert(sizeof(ClockAnswer) == 8 && std::is_trivially_copyable_v<ClockAnswer>);

inline ClockRequest ComposeSetDate(const DateValue& date) {
  return {static_cast<std::uint32_t>(ClockRequestKind::SetDate),
          {date.year, date.month, date.day}};
}

inline ClockRequest ComposeSetTime(const TimeValue& time) {
  return {static_cast<std::uint32_t>(ClockRequestKind::SetTime),
          {time.hour, time.minute, time.second}};
}

}  // namespace tamrel::linux_host
