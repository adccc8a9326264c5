// Descriptors 0, 1 and 2 must be open before anything else opens a file:
// a launcher may start the program with some of them closed, and the next
// socket or X connection would then land on one that libraries write
// warnings to.
#pragma once

namespace tamrel::linux_host {

// Opens every closed descriptor among 0, 1 and 2 on /dev/null. Call first
// thing in main. Ends the process with status 1 if /dev/null cannot be
// opened: running on would put the next file on a standard descriptor.
void OpenClosedStandardDescriptors();

}  // namespace tamrel::linux_host
