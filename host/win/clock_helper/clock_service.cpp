/*
 * Serves the panel's requests to set the system clock. RunClockHelper checks its arguments, sheds
 * the privileges it does not need, and opens the panel's process before its pipe, since the
 * process handle is what ends a wait when the panel goes away. ServeClockRequests then answers one
 * request at a time, and an instant reaches the setter only after CheckedInstant has accepted it.
 */
#include "host/win/clock_helper/clock_service.h"

#include <cerrno>
#include <cwchar>
#include <optional>
#include <string_view>

#include "host/win/clock_channel.h"
#include "host/win/system_time.h"
#include "host/win/token_rights.h"
#include "host/win/win_handles.h"

namespace tamrel::win_host {
namespace {

// A zero timeout polls without blocking. A failed wait also counts as ended.
bool Ended(HANDLE process) { return WaitForSingleObject(process, 0) != WAIT_TIMEOUT; }

// Enables the one privilege the helper keeps. A token without it (not
// elevated after all) is not an error here: SetSystemTime then refuses,
// and every answer says NoRight.
void EnableSystemtimePrivilege() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &raw)) return;
  const OwnedHandle token(raw);
  TOKEN_PRIVILEGES wanted{1, {{{kSystemtimePrivilege, 0}, SE_PRIVILEGE_ENABLED}}};
  AdjustTokenPrivileges(raw, FALSE, &wanted, 0, nullptr, nullptr);
}

std::optional<DWORD> ProcessIdArgument(const wchar_t* text) {
  wchar_t* end = nullptr;
  errno = 0;
  const unsigned long long value = std::wcstoull(text, &end, 10);
  // wcstoull would accept leading spaces and a sign, so the first character must be a digit; this
  // also refuses an empty string.
  if (*text < L'0' || *text > L'9' || *end != L'\0' || errno != 0 || value == 0 || value > MAXDWORD)
    return std::nullopt;
  return static_cast<DWORD>(value);
}

// The panel's pipe, opened only if its server is the panel's process. At
// the identification level, so the panel, unelevated, cannot act as the
// helper through it.
OwnedHandle OpenPanelPipe(const wchar_t* name, DWORD panelId) {
  OwnedHandle pipe(
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (pipe.get() == INVALID_HANDLE_VALUE) {
    // CreateFileW reports failure with a value that is not null, while the caller tests for null.
    // Releasing it keeps the owner from closing it.
    pipe.release();
    return nullptr;
  }
  // A client's end starts in byte mode, where message boundaries are lost and a record of the
  // wrong size could not be told apart.
  DWORD mode = PIPE_READMODE_MESSAGE;
  ULONG server = 0;
  if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr) ||
      !GetNamedPipeServerProcessId(pipe.get(), &server) || server != panelId)
    return nullptr;
  return pipe;
}

}  // namespace

ServeEnd ServeClockRequests(HANDLE pipe, HANDLE panel, const InstantSetter& setInstant,
                            std::int64_t floor) {
  const IoWait wait = WaitUnlessEnded(panel);
  for (;;) {
    ClockRequest request;
    const Received received = ReceiveRecord(pipe, request, wait);
    // Tested before the record is looked at, so a request that arrived just as the panel ended is
    // not applied.
    if (Ended(panel)) return ServeEnd::PanelEnded;
    if (received == Received::Closed) return ServeEnd::ChannelClosed;
    if (received == Received::Malformed) return ServeEnd::Malformed;
    const std::optional<ClockInstant> instant = CheckedInstant(request, floor);
    const ClockRefusal refusal = instant ? setInstant(*instant) : ClockRefusal::Invalid;
    const ClockAnswer answer =
        refusal == ClockRefusal::None ? DoneAnswer() : RefusedAnswer(refusal);
    if (!SendRecord(pipe, answer, wait))
      return Ended(panel) ? ServeEnd::PanelEnded : ServeEnd::ChannelClosed;
  }
}

ClockRefusal SetSystemClock(const ClockInstant& instant) {
  // SYSTEMTIME counts milliseconds, so the rest is cut off, not rounded: 123'999'999 ns becomes
  // 123.
  const std::optional<SYSTEMTIME> utc =
      SystemTimeAt(instant.seconds, static_cast<WORD>(instant.nanoseconds / 1'000'000));
  if (!utc) return ClockRefusal::Invalid;
  if (SetSystemTime(&*utc)) return ClockRefusal::None;
  return GetLastError() == ERROR_PRIVILEGE_NOT_HELD ? ClockRefusal::NoRight : ClockRefusal::Failed;
}

int RunClockHelper(int argc, wchar_t** argv, const InstantSetter& setInstant) {
  if (argc != 3 || !IsClockPipeName(argv[1])) return kUsageStatus;
  const std::optional<DWORD> panelId = ProcessIdArgument(argv[2]);
  if (!panelId) return kUsageStatus;
  // Everything of the administrator's token but the one right goes first.
  RemovePrivilegesExcept({kSystemtimePrivilege, kChangeNotifyPrivilege});
  EnableSystemtimePrivilege();
  // SYNCHRONIZE is enough, as the handle is only waited on.
  const OwnedHandle panel(OpenProcess(SYNCHRONIZE, FALSE, *panelId));
  if (!panel) return kNoChannelStatus;
  const OwnedHandle pipe = OpenPanelPipe(argv[1], *panelId);
  if (!pipe) return kNoChannelStatus;
  const ServeEnd end = ServeClockRequests(pipe.get(), panel.get(), setInstant, BuildFloor());
  // The panel's end and a closed channel are both normal ends, with status 0.
  return end == ServeEnd::Malformed ? kMalformedRequestStatus : 0;
}

}  // namespace tamrel::win_host
