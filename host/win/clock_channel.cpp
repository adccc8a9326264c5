#include "host/win/clock_channel.h"

#include "host/win/win_handles.h"

namespace tamrel::win_host {
namespace {

struct Outcome {
  bool done = false;
  DWORD bytes = 0;
  DWORD error = ERROR_SUCCESS;
};

// One overlapped operation with an event of its own.
class Operation {
 public:
  Operation() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    overlapped_.hEvent = event_.get();
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  bool Ready() const { return event_ != nullptr; }
  OVERLAPPED* Overlapped() { return &overlapped_; }

  // After ReadFile/WriteFile returned `started`: how it ended. An operation
  // given up is cancelled and waited for, as the system still writes into
  // the record and the OVERLAPPED until it has ended.
  Outcome Finish(HANDLE pipe, BOOL started, const IoWait& wait) {
    if (!started && GetLastError() != ERROR_IO_PENDING) return {false, 0, GetLastError()};
    Outcome outcome;
    if (!started && !wait(event_.get())) {
      CancelIoEx(pipe, &overlapped_);
      GetOverlappedResult(pipe, &overlapped_, &outcome.bytes, TRUE);
      return {false, 0, ERROR_OPERATION_ABORTED};
    }
    outcome.done = GetOverlappedResult(pipe, &overlapped_, &outcome.bytes, FALSE) != 0;
    if (!outcome.done) outcome.error = GetLastError();
    return outcome;
  }

 private:
  OwnedHandle event_;
  OVERLAPPED overlapped_{};
};

}  // namespace

bool SendMessageOf(HANDLE pipe, const void* record, DWORD size, const IoWait& wait) {
  Operation write;
  if (!write.Ready()) return false;
  const BOOL started = WriteFile(pipe, record, size, nullptr, write.Overlapped());
  const Outcome outcome = write.Finish(pipe, started, wait);
  return outcome.done && outcome.bytes == size;
}

Received ReceiveMessageOf(HANDLE pipe, void* record, DWORD size, const IoWait& wait) {
  Operation read;
  if (!read.Ready()) return Received::Closed;
  const BOOL started = ReadFile(pipe, record, size, nullptr, read.Overlapped());
  const Outcome outcome = read.Finish(pipe, started, wait);
  // A longer message fills the record and leaves the rest: ERROR_MORE_DATA.
  if (outcome.done) return outcome.bytes == size ? Received::Record : Received::Malformed;
  return outcome.error == ERROR_MORE_DATA ? Received::Malformed : Received::Closed;
}

constexpr std::wstring_view kPipePrefix = L"\\\\.\\pipe\\tamrel-clock-";
constexpr std::wstring_view kHexDigits = L"0123456789abcdef";

std::wstring ClockPipeName(const PipeNameBits& bits) {
  std::wstring name(kPipePrefix);
  for (const unsigned char byte : bits) {
    name += kHexDigits[byte >> 4];
    name += kHexDigits[byte & 0xF];
  }
  return name;
}

bool IsClockPipeName(std::wstring_view name) {
  if (!name.starts_with(kPipePrefix)) return false;
  name.remove_prefix(kPipePrefix.size());
  return name.size() == 2 * PipeNameBits{}.size() &&
         name.find_first_not_of(kHexDigits) == std::wstring_view::npos;
}

IoWait WaitUnlessEnded(HANDLE process) {
  return [process](HANDLE event) {
    const HANDLE both[] = {event, process};
    // The operation is the first: one that ended as the process did counts.
    return WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0;
  };
}

}  // namespace tamrel::win_host
