// Capability sets with libcap, as tamrel-clock (clock_right.h) and the
// panel's way down from its rights (panel_rights.h) both read them.
#pragma once

#include <sys/capability.h>

#include <memory>

namespace tamrel::linux_host {

struct CapFree {
  void operator()(_cap_struct* caps) const { cap_free(caps); }
};
// A set of capability sets that libcap made: this process's (cap_get_proc),
// or a new one (cap_init); null when libcap failed.
using CapSets = std::unique_ptr<_cap_struct, CapFree>;

// True when `capability` is in this process's `set` (CAP_EFFECTIVE,
// CAP_PERMITTED or CAP_INHERITABLE).
bool InOwnSet(cap_value_t capability, cap_flag_t set);

}  // namespace tamrel::linux_host
