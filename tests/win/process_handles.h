// How many handles this process holds, for the tests that check a fetch
// leaves none open. Wine's GetProcessHandleCount answers 0; its list of
// every handle in the system is real, so there they are counted in that.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

namespace tamrel::testing {
namespace process_handles {

struct HandleEntry {
  PVOID object;
  ULONG_PTR processId;
  ULONG_PTR value;
  ULONG access;
  USHORT backTrace;
  USHORT type;
  ULONG attributes;
  ULONG reserved;
};
struct HandleList {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kExtendedHandleInformation = 64;

inline DWORD CountHandlesInSystemList() {
  const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return 0;
  std::vector<char> buffer(1 << 20);
  ULONG needed = 0;
  while (query(kExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
               &needed) != 0) {
    if (buffer.size() >= (std::size_t{64} << 20)) return 0;
    buffer.resize(buffer.size() * 2);
  }
  const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
  DWORD mine = 0;
  for (ULONG_PTR i = 0; i < list->count; ++i)
    if (list->entries[i].processId == GetCurrentProcessId()) ++mine;
  return mine;
}

}  // namespace process_handles

inline DWORD OpenHandleCount() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count != 0 ? count : process_handles::CountHandlesInSystemList();
}

}  // namespace tamrel::testing
