#include "host/win/token_rights.h"

#include <algorithm>
#include <vector>

#include "host/win/win_handles.h"

namespace tamrel::win_host {
namespace {

std::vector<unsigned char> TokenPrivilegeList(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size))
    buffer.clear();
  return buffer;
}

}  // namespace

bool RemovePrivilegesExcept(std::initializer_list<DWORD> kept) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES, &raw))
    return false;
  const OwnedHandle token(raw);
  std::vector<unsigned char> buffer = TokenPrivilegeList(raw);
  if (buffer.empty()) return false;
  // The list read is rewritten in place into the list of those to remove.
  auto* list = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
  DWORD removed = 0;
  for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
    const LUID luid = list->Privileges[i].Luid;
    const bool keep =
        luid.HighPart == 0 && std::find(kept.begin(), kept.end(), luid.LowPart) != kept.end();
    if (!keep) list->Privileges[removed++] = {luid, SE_PRIVILEGE_REMOVED};
  }
  if (removed == 0) return true;
  list->PrivilegeCount = removed;
  // Success can still mean "not all assigned": only ERROR_SUCCESS says all went.
  return AdjustTokenPrivileges(raw, FALSE, list, 0, nullptr, nullptr) != 0 &&
         GetLastError() == ERROR_SUCCESS;
}

}  // namespace tamrel::win_host
