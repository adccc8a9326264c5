// The panel's way down from the rights it was started with, with libcap.
// The order of the steps matters: each needs a right the next takes away.
#include "host/linux/panel_rights.h"

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/linux/clock_helper/capability_sets.h"

namespace tamrel::linux_host {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

bool HoldsAnyCapability() {
  CapSets caps(cap_get_proc());
  CapSets none(cap_init());
  if (!caps || !none || cap_compare(caps.get(), none.get()) != 0) return true;
  for (cap_value_t capability = 0; capability < cap_max_bits(); ++capability) {
    if (cap_get_ambient(capability) > 0) return true;
  }
  return false;
}

bool AnyUidIsRoot() {
  uid_t real = 0, effective = 0, saved = 0;
  return getresuid(&real, &effective, &saved) != 0 || real == 0 || effective == 0 || saved == 0;
}

// A decimal id, neither 0 nor the -1 that means "unchanged" to setresuid.
std::optional<unsigned> NonRootId(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  const std::string_view digits(text);
  unsigned id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (id == 0 || id == static_cast<unsigned>(-1)) return std::nullopt;
  return id;
}

Identity FromPasswd(uid_t uid, std::optional<unsigned> gid) {
  Identity who{uid, gid.value_or(kNoGroup), {}, {}};
  if (const passwd* entry = getpwuid(uid); entry != nullptr) {
    who.name = entry->pw_name;
    who.home = entry->pw_dir;
    if (!gid && entry->pw_gid != 0) who.gid = entry->pw_gid;
  }
  return who;
}

Identity Nobody() {
  const passwd* entry = getpwnam("nobody");
  if (entry == nullptr || entry->pw_uid == 0) return {kNobody, kNoGroup, {}, {}};
  return {entry->pw_uid, entry->pw_gid != 0 ? entry->pw_gid : kNoGroup, {}, entry->pw_dir};
}

// In a user namespace that maps only root there is no other uid to take.
bool OnlyRootIsMapped() {
  std::ifstream map("/proc/self/uid_map");
  unsigned long inside = 0, outside = 0, count = 0, total = 0;
  while (map >> inside >> outside >> count) total += count;
  return total == 1 && inside == 0;
}

// The user's own groups (their primary group alone when no name is known).
std::vector<gid_t> GroupsOf(const Identity& who) {
  std::vector<gid_t> groups(1, who.gid);
  if (who.name.empty()) return groups;
  int count = 32;
  for (int tries = 0; tries < 4; ++tries) {
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(who.name.c_str(), who.gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      return groups;
    }
  }
  return {who.gid};
}

// Groups first, then the group, then the user: each step needs the right
// that the last one takes away.
bool TakeIds(const Identity& who, gid_t helperGroup, KeptForHelper& kept) {
  std::vector<gid_t> groups = GroupsOf(who);
  if (helperGroup != 0 && std::find(groups.begin(), groups.end(), helperGroup) == groups.end()) {
    kept.groupsAfterHelper = groups;
    groups.push_back(helperGroup);
  }
  if (setgroups(groups.size(), groups.data()) != 0 || setresgid(who.gid, who.gid, who.gid) != 0 ||
      setresuid(who.uid, who.uid, who.uid) != 0) {
    return false;
  }
  uid_t real = 0, effective = 0, saved = 0;
  return getresuid(&real, &effective, &saved) == 0 && real == who.uid && effective == who.uid &&
         saved == who.uid;
}

// Leaves the helper's group, with the CAP_SETGID kept for it alone.
bool LeaveHelperGroup(const KeptForHelper& kept) {
  if (!kept.groupsAfterHelper) return true;
  CapSets caps(cap_get_proc());
  const cap_value_t setgid[] = {CAP_SETGID};
  if (!caps || cap_set_flag(caps.get(), CAP_EFFECTIVE, 1, setgid, CAP_SET) != 0 ||
      cap_set_proc(caps.get()) != 0) {
    return false;
  }
  return setgroups(kept.groupsAfterHelper->size(), kept.groupsAfterHelper->data()) == 0;
}

// Everything but CAP_SYS_TIME (with it, when it is not held): a helper
// whose file capability grants the right (the package's) takes it only
// through the bounding set. Without CAP_SETPCAP the set cannot shrink;
// no-new-privileges then keeps an exec from drawing on it.
bool NarrowBoundingSet(bool clockRight, KeptForHelper& kept) {
  if (!InOwnSet(CAP_SETPCAP, CAP_EFFECTIVE)) return true;
  for (cap_value_t capability = 0; capability < cap_max_bits(); ++capability) {
    if (clockRight && capability == CAP_SYS_TIME) continue;
    if (cap_drop_bound(capability) != 0) return false;
  }
  kept.clockRightBound = clockRight;
  return true;
}

// Takes CAP_SYS_TIME out of the bounding set, with the CAP_SETPCAP kept for
// it alone.
bool EmptyBoundingSet(const KeptForHelper& kept) {
  if (!kept.clockRightBound) return true;
  CapSets caps(cap_get_proc());
  const cap_value_t setpcap[] = {CAP_SETPCAP};
  if (!caps || cap_set_flag(caps.get(), CAP_EFFECTIVE, 1, setpcap, CAP_SET) != 0 ||
      cap_set_proc(caps.get()) != 0 || cap_drop_bound(CAP_SYS_TIME) != 0) {
    return false;
  }
  return true;
}

// CAP_SYS_TIME in the inheritable set, while CAP_SETPCAP still allows it
// whatever the bounding set holds: the ambient set can take only what is
// both permitted and inheritable.
bool MakeClockRightInheritable(bool clockRight) {
  if (!clockRight) return true;
  CapSets caps(cap_get_proc());
  const cap_value_t clock[] = {CAP_SYS_TIME};
  return caps && cap_set_flag(caps.get(), CAP_INHERITABLE, 1, clock, CAP_SET) == 0 &&
         cap_set_proc(caps.get()) == 0;
}

// Only CAP_SYS_TIME, permitted, inheritable and ambient (none at all
// without it); none effective, as the panel uses none. CAP_SETGID and
// CAP_SETPCAP stay permitted, and are not handed on, while the helper's
// group and the bounding set's CAP_SYS_TIME are to go.
bool KeepOnlyTheClockRightToHandOn(bool clockRight, const KeptForHelper& kept) {
  CapSets caps(cap_init());
  if (!caps) return false;
  const cap_value_t clock[] = {CAP_SYS_TIME};
  const cap_value_t setgid[] = {CAP_SETGID};
  const cap_value_t setpcap[] = {CAP_SETPCAP};
  if (clockRight && (cap_set_flag(caps.get(), CAP_PERMITTED, 1, clock, CAP_SET) != 0 ||
                     cap_set_flag(caps.get(), CAP_INHERITABLE, 1, clock, CAP_SET) != 0)) {
    return false;
  }
  if ((kept.groupsAfterHelper &&
       cap_set_flag(caps.get(), CAP_PERMITTED, 1, setgid, CAP_SET) != 0) ||
      (kept.clockRightBound && cap_set_flag(caps.get(), CAP_PERMITTED, 1, setpcap, CAP_SET) != 0)) {
    return false;
  }
  if (cap_set_proc(caps.get()) != 0) return false;
  return !clockRight || cap_set_ambient(CAP_SYS_TIME, CAP_SET) == 0;
}

}  // namespace

bool StartedWithRights() { return AnyUidIsRoot() || HoldsAnyCapability(); }

Identity UnprivilegedIdentity() {
  uid_t real = 0, effective = 0, saved = 0;
  getresuid(&real, &effective, &saved);
  if (real != 0) {
    const gid_t group = getgid();
    return FromPasswd(real, group != 0 ? std::optional<unsigned>(group) : std::nullopt);
  }
  // Who typed `sudo tamrel` (or started it through pkexec): the panel runs
  // as them, so it reaches their display and holds what they hold. This is
  // how the program behaves for its user, not a hook for tests; it is read
  // only when the real uid is root, that is when whoever set the
  // environment could have had root's powers anyway.
  if (const std::optional<unsigned> sudo = NonRootId(std::getenv("SUDO_UID")))
    return FromPasswd(*sudo, NonRootId(std::getenv("SUDO_GID")));
  if (const std::optional<unsigned> pkexec = NonRootId(std::getenv("PKEXEC_UID")))
    return FromPasswd(*pkexec, std::nullopt);
  return Nobody();
}

FirstStep BecomeKeepingClockRight(const Identity& who, gid_t helperGroup) {
  FirstStep step{Became::Failed, {}};
  const bool clockRight = InOwnSet(CAP_SYS_TIME, CAP_PERMITTED);
  if (!MakeClockRightInheritable(clockRight) || !NarrowBoundingSet(clockRight, step.kept))
    return step;
  // Keeps the permitted set across the change of uid; the ambient set goes
  // regardless, so it is filled after.
  if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return step;
  // Started with capabilities but not as root, the panel is its user already.
  Became became = Became::Them;
  if (AnyUidIsRoot() && OnlyRootIsMapped()) {
    became = Became::RootStill;
  } else if (AnyUidIsRoot()) {
    if (!TakeIds(who, helperGroup, step.kept)) return step;
    if (!who.home.empty()) setenv("HOME", who.home.c_str(), 1);
  }
  if (prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0) != 0) return step;
  if (KeepOnlyTheClockRightToHandOn(clockRight, step.kept)) step.became = became;
  return step;
}

bool DropRemainingRights(const KeptForHelper& kept) {
  CapSets none(cap_init());
  // From here no exec can add a right, by set-user-ID bit or file
  // capability: the panel can start no helper that holds one any more.
  if (!LeaveHelperGroup(kept) || !EmptyBoundingSet(kept) || cap_reset_ambient() != 0 || !none ||
      cap_set_proc(none.get()) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return false;
  }
  return !HoldsAnyCapability() && prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1;
}

}  // namespace tamrel::linux_host
