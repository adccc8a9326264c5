/*
 * Asks libcap for a fresh copy of the process's sets each time; any failure reads as not held.
 */
#include "host/linux/clock_helper/capability_sets.h"

namespace tamrel::linux_host {

bool InOwnSet(cap_value_t capability, cap_flag_t set) {
  CapSets caps(cap_get_proc());
  cap_flag_value_t value = CAP_CLEAR;
  return caps && cap_get_flag(caps.get(), capability, set, &value) == 0 && value == CAP_SET;
}

}  // namespace tamrel::linux_host
