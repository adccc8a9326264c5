// Qt's bridge to screen readers connects to the accessibility bus only once
// the event loop runs, and drops what happens before: a window activated
// first is never announced, and a reader does not present it.
#pragma once

namespace tamrel::panel {

// With a reader on the session's accessibility bus, runs the event loop
// until Qt's bridge is up (or, for a bus that never answers, a bound has
// passed); returns at once without one. Call after the application is made
// and before the window is shown.
void AwaitReaderBridge();

}  // namespace tamrel::panel
