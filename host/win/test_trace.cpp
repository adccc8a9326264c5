/*
 * Appends lines of text as UTF-8 to a file named by an environment variable, and does nothing when
 * that file cannot be opened.
 */
#include "host/win/test_trace.h"

#include <windows.h>

#include <string>

namespace tamrel::win_host {
namespace {

HANDLE OpenTraceFile() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"TAMREL_PROBE_LOG", path, MAX_PATH);
  // Zero means the variable is unset or empty; MAX_PATH or more is the size a longer value would
  // need, and the buffer then holds no usable path.
  if (length == 0 || length >= MAX_PATH) return INVALID_HANDLE_VALUE;
  // Appending only: every line lands whole even if the program is ended
  // right after it.
  return CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ToUtf8(std::u16string_view text) {
  const std::wstring wide(text.begin(), text.end());
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

}  // namespace

void TraceLine(std::u16string_view line) {
  // Opened on the first call and kept until the process ends, so a variable set later has no
  // effect.
  static const HANDLE file = OpenTraceFile();
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string bytes = ToUtf8(line) + "\n";
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace tamrel::win_host
