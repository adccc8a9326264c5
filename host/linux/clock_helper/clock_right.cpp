// Narrowing tamrel-clock's capabilities to the clock right alone, with
// libcap.
#include "host/linux/clock_helper/clock_right.h"

#include <sys/prctl.h>

#include <cerrno>

#include "host/linux/clock_helper/capability_sets.h"

namespace tamrel::linux_host {
namespace {

// Without CAP_SETPCAP (a plain file capability grants only CAP_SYS_TIME)
// the bounding set cannot shrink; no-new-privileges then keeps an execve
// from drawing on it.
bool ShrinkBoundingSet() {
  if (!InOwnSet(CAP_SETPCAP, CAP_EFFECTIVE)) return true;
  for (cap_value_t capability = 0; capability < cap_max_bits(); ++capability) {
    if (capability == CAP_SYS_TIME) continue;
    if (cap_drop_bound(capability) != 0) return false;
  }
  return true;
}

CapSets WantedSets() {
  CapSets caps(cap_init());  // every set empty
  if (caps) {
    const cap_value_t clockRight[] = {CAP_SYS_TIME};
    if (cap_set_flag(caps.get(), CAP_EFFECTIVE, 1, clockRight, CAP_SET) != 0 ||
        cap_set_flag(caps.get(), CAP_PERMITTED, 1, clockRight, CAP_SET) != 0) {
      caps.reset();
    }
  }
  return caps;
}

}  // namespace

bool HoldsClockRight() { return InOwnSet(CAP_SYS_TIME, CAP_EFFECTIVE); }

bool KeepOnlyClockRight() {
  // The bounding set goes first: shrinking it needs CAP_SETPCAP, which the
  // step after it takes away.
  if (!ShrinkBoundingSet()) return false;
  // Ambient capabilities would survive an execve. EINVAL: the kernel has
  // none to clear.
  if (cap_reset_ambient() != 0 && errno != EINVAL) return false;
  CapSets wanted = WantedSets();
  if (!wanted || cap_set_proc(wanted.get()) != 0) return false;
  // From here no execve can add a right, by set-user-ID bit or file
  // capability.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  CapSets now(cap_get_proc());
  return now && cap_compare(now.get(), wanted.get()) == 0;
}

}  // namespace tamrel::linux_host
