// The process's own capability sets: whether it holds the right to set the
// clock, and shedding capabilities for good. Used only at the split, by the
// two sides of it.
#pragma once

namespace tamrel::linux_host {

// True when CAP_SYS_TIME is in this process's effective set, i.e. a
// clock_settime call would not be refused for want of the right.
bool HoldsClockRight();

// Leave CAP_SYS_TIME alone in the effective and permitted sets; everything
// else goes from every set (the bounding set too, where CAP_SETPCAP allows).
// False if the kernel refused a step or the result reads back otherwise;
// the process may then hold less than before, never more.
bool KeepOnlyClockRight();

// Leave no capability in any set (the bounding set too, where CAP_SETPCAP
// allows) and set no-new-privileges, so not even an execve can bring one
// back. False if a step failed or a capability is left.
bool DropEveryCapability();

}  // namespace tamrel::linux_host
