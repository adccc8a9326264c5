// One record per message on the named pipe between the panel and
// tamrel-clock, the same way at both ends. The pipe is in message mode, so
// a message of any other size than the record's is malformed. Every
// operation is overlapped and waits through the caller, which decides what
// else ends the wait (the peer's end, the window's messages).
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tamrel::win_host {

// Waits until `event`, the operation's, is signalled: true; false when the
// caller gives the operation up, which is then cancelled.
using IoWait = std::function<bool(HANDLE event)>;

enum class Received {
  Record,     // exactly one message of the record's size
  Closed,     // the peer hung up, the pipe failed, or the wait was given up
  Malformed,  // a message of any other size, an empty one included
};

// `pipe` must have been opened for overlapped I/O.
bool SendMessageOf(HANDLE pipe, const void* record, DWORD size, const IoWait& wait);
Received ReceiveMessageOf(HANDLE pipe, void* record, DWORD size, const IoWait& wait);

template <typename Record>
bool SendRecord(HANDLE pipe, const Record& record, const IoWait& wait) {
  static_assert(std::is_trivially_copyable_v<Record>);
  return SendMessageOf(pipe, &record, sizeof record, wait);
}

// On anything but Received::Record, `record` holds no meaning.
template <typename Record>
Received ReceiveRecord(HANDLE pipe, Record& record, const IoWait& wait) {
  static_assert(std::is_trivially_copyable_v<Record>);
  return ReceiveMessageOf(pipe, &record, sizeof record, wait);
}

// The pipe's name: a fixed prefix and 128 random bits in hex, so no other
// program can know it, let alone create it first.
using PipeNameBits = std::array<unsigned char, 16>;
std::wstring ClockPipeName(const PipeNameBits& bits);
// Whether `name` is one that ClockPipeName makes; the helper opens no other.
bool IsClockPipeName(std::wstring_view name);

// A wait that ends only with the operation or with `process`'s end.
IoWait WaitUnlessEnded(HANDLE process);

}  // namespace tamrel::win_host
