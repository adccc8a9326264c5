// The privileges of this process's token. Each program keeps only those it
// uses; the rest are removed for good, so no code that runs later, however
// it was led astray, can enable them again.
#pragma once

#include <windows.h>

#include <initializer_list>

namespace tamrel::win_host {

// Privileges by the low part of their LUID, which is the same on every
// Windows: no name lookup is needed to keep one.
inline constexpr DWORD kSystemtimePrivilege = 12;    // SeSystemtimePrivilege
inline constexpr DWORD kChangeNotifyPrivilege = 23;  // SeChangeNotifyPrivilege

// Removes from the process token every privilege not in `kept`. False when
// the token could not be read or changed.
bool RemovePrivilegesExcept(std::initializer_list<DWORD> kept);

}  // namespace tamrel::win_host
