// The panel's first step: every privilege of its token but the one every
// process has is removed for good. Under Wine the token is an
// administrator's, with many.
#include "host/win/token_rights.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/win/win_handles.h"

namespace tamrel::win_host {
namespace {

std::vector<DWORD> HeldPrivileges() {
  HANDLE raw = nullptr;
  std::vector<DWORD> held;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return held;
  const OwnedHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(raw, TokenPrivileges, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(raw, TokenPrivileges, buffer.data(), size, &size)) return held;
  const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  for (DWORD i = 0; i < list->PrivilegeCount; ++i) held.push_back(list->Privileges[i].Luid.LowPart);
  return held;
}

bool EnableSystemtime() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &raw)) return false;
  const OwnedHandle token(raw);
  TOKEN_PRIVILEGES wanted{1, {{{kSystemtimePrivilege, 0}, SE_PRIVILEGE_ENABLED}}};
  return AdjustTokenPrivileges(raw, FALSE, &wanted, 0, nullptr, nullptr) &&
         GetLastError() == ERROR_SUCCESS;
}

TEST(TokenRightsTest, EverythingButWhatIsKeptGoesForGood) {
  ASSERT_GT(HeldPrivileges().size(), 1u) << "a token with nothing to remove shows nothing";
  ASSERT_TRUE(RemovePrivilegesExcept({kChangeNotifyPrivilege}));
  EXPECT_EQ(HeldPrivileges(), std::vector<DWORD>{kChangeNotifyPrivilege});
  EXPECT_FALSE(EnableSystemtime()) << "a removed privilege came back";
  // Nothing left to remove is no failure.
  EXPECT_TRUE(RemovePrivilegesExcept({kChangeNotifyPrivilege}));
}

}  // namespace
}  // namespace tamrel::win_host
