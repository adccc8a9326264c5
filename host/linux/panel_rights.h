// A panel started with rights (`sudo tamrel`, pkexec, a root shell, or a
// launcher that hands down capabilities) gives them all up before it reads
// anything from the network: it becomes the user who started it, or nobody,
// and keeps no capability. Only the right to set the clock is handed on
// first, to tamrel-clock as it starts.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tamrel::linux_host {

// Whom the panel becomes.
struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;  // for the user's groups; empty: none known
  std::string home;  // for HOME; empty: left as it is
};

// True when any of this process's user ids is 0, or it holds any
// capability (permitted, effective, inheritable or ambient).
bool StartedWithRights();

// The user behind the start: the real uid when it is not root (a
// set-user-ID start); else the one sudo or pkexec names (SUDO_UID and
// SUDO_GID, PKEXEC_UID); else nobody. Never uid or gid 0.
Identity UnprivilegedIdentity();

// How the first step went.
enum class Became {
  Them,       // the process now runs as the given identity
  RootStill,  // no other uid exists here (a user namespace that maps only
              // root): it stays uid 0, and will hold no capability
  Failed,     // a step was refused; the process must not go on
};

// What the first step below keeps only for the helper's start, for the
// second to take away.
struct KeptForHelper {
  // The user's groups without the helper's, which joined them; none when
  // it did not join.
  std::optional<std::vector<gid_t>> groupsAfterHelper;
  bool clockRightBound = false;  // CAP_SYS_TIME left in the bounding set
};

struct FirstStep {
  Became became;
  KeptForHelper kept;  // for DropRemainingRights
};

// Before tamrel-clock is started, while no other thread runs: the bounding
// set keeps CAP_SYS_TIME alone, the process takes `who`'s ids and groups
// (and HOME), and keeps CAP_SYS_TIME alone, in its permitted, inheritable
// and ambient sets, so that the helper started next inherits it and
// nothing else, or takes it from its own file capability.
// `helperGroup` (the group that owns tamrel-clock, the package's `tamrel`;
// 0 for none) joins the groups until the helper is started, so that the
// user may run it whether a member or not: root started the program.
FirstStep BecomeKeepingClockRight(const Identity& who, gid_t helperGroup);

// After the helper has started, with what the first step kept: the
// helper's group goes, every capability
// set is cleared (the bounding set too) and no-new-privileges is set, so
// that no exec can bring a right back. False if a step was refused or a
// right is left.
bool DropRemainingRights(const KeptForHelper& kept);

}  // namespace tamrel::linux_host
