// The messages between the panel and tamrel-clock, the helper that holds
// the right to set the clock, and the one way each side sends and receives
// them. Each message is one record on a SOCK_SEQPACKET socketpair and has a
// fixed size, so a record of any other length is malformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "sync/date_time.h"

namespace tamrel::linux_host {

// The helper's end of the channel: the panel puts it on this descriptor
// before the exec, and the helper looks for it there.
inline constexpr int kClockChannelDescriptor = 3;

enum class ClockRequestKind : std::uint32_t {
  SetDate = 1,  // fields: year, month, day; the time of day is kept
  SetTime = 2,  // fields: hour, minute, second; the date is kept
};

// Panel to helper.
struct ClockRequest {
  std::uint32_t kind = 0;  // a ClockRequestKind; any other value is malformed
  std::int32_t fields[3] = {0, 0, 0};
};

enum class ClockAnswerKind : std::uint32_t {
  Done = 1,
  Refused = 2,
};

// Helper to panel, one per request, in order. Before any request the
// helper sends one answer of its own: Done when it holds only the right
// now and serves, Refused when it holds no right and is about to exit.
struct ClockAnswer {
  std::uint32_t kind = 0;  // a ClockAnswerKind
  std::int32_t error = 0;  // errno of the refusal; 0 when done
};

static_assert(sizeof(ClockRequest) == 16 && std::is_trivially_copyable_v<ClockRequest>);
static_assert(sizeof(ClockAnswer) == 8 && std::is_trivially_copyable_v<ClockAnswer>);

inline ClockRequest ComposeSetDate(const DateValue& date) {
  return {static_cast<std::uint32_t>(ClockRequestKind::SetDate), {date.year, date.month, date.day}};
}

inline ClockRequest ComposeSetTime(const TimeValue& time) {
  return {static_cast<std::uint32_t>(ClockRequestKind::SetTime),
          {time.hour, time.minute, time.second}};
}

enum class Received {
  Record,     // exactly one record of the expected size
  Closed,     // the peer hung up, or the channel failed or timed out
  Malformed,  // a record of any other length, an empty one included
};

// One record of exactly `size` bytes, both ways; an interrupted call is
// retried, so a signal handler never fails an exchange. Sending never
// raises SIGPIPE. Prefer the typed forms below.
bool SendExactly(int channel, const void* record, std::size_t size);
Received ReceiveExactly(int channel, void* record, std::size_t size);

template <typename Record>
bool SendRecord(int channel, const Record& record) {
  static_assert(std::is_trivially_copyable_v<Record>);
  return SendExactly(channel, &record, sizeof record);
}

// On anything but Received::Record, `record` holds no meaning.
template <typename Record>
Received ReceiveRecord(int channel, Record& record) {
  static_assert(std::is_trivially_copyable_v<Record>);
  return ReceiveExactly(channel, &record, sizeof record);
}

}  // namespace tamrel::linux_host
