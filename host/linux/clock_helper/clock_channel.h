// How the clock helper's records (host/clock_protocol.h) travel between the
// panel and tamrel-clock: one record a message on a SOCK_SEQPACKET
// socketpair, so a record of any other length is malformed. Both ends send
// and receive them here, one way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/clock_protocol.h"

namespace tamrel::linux_host {

// The helper's end of the channel: the panel puts it on this descriptor
// before the exec, and the helper looks for it there.
inline constexpr int kClockChannelDescriptor = 3;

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
