// tamrel-clock's own capability sets: whether it holds the right to set the
// clock, and narrowing them to that right alone for good.
#pragma once

namespace tamrel::linux_host {

// True when CAP_SYS_TIME is in this process's effective set, i.e. a
// clock_settime call would not be refused for want of the right.
bool HoldsClockRight();

// Leave CAP_SYS_TIME alone in the effective and permitted sets; everything
// else goes from every set (the bounding set too, where CAP_SETPCAP allows),
// and no-new-privileges is set. False if the kernel refused a step or the
// result reads back otherwise; the process may then hold less than before,
// never more.
bool KeepOnlyClockRight();

}  // namespace tamrel::linux_host
