// Ways the program ends that do not come through the panel's own events.
// Each ends the whole process at once, from wherever it stands: no pass may
// go on to write a caption or set the clock after it. Only a clock whose
// date has been asked for and whose time has not yet answered is let
// finish first (host/linux/clock_pair_hold.h).
#pragma once

class QCoreApplication;

namespace tamrel::panel {

// SIGTERM, SIGINT and SIGHUP end the process at once with status 128 + the
// signal, whatever disposition or mask the launcher handed down (a
// background job of a shell starts with SIGINT ignored). Call before any
// thread is made, so that every thread inherits the unblocked mask.
void EndOnTerminationSignals();

// A request to quit the application (the session manager's, or an event
// loop told to exit) ends the process at once instead of unwinding the
// event loops, which would let a pass waiting for its page run on.
void EndOnQuitRequest(QCoreApplication& app);

}  // namespace tamrel::panel
