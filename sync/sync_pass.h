// One synchronisation pass, and the once-a-second tick around it.
#pragma once

#include "sync/local_clock.h"
#include "sync/page_source.h"
#include "sync/panel_lines.h"
#include "sync/time_page_url.h"

namespace tamrel {

// Fetch, read, show both lines, set the date and then the time. Every
// failure ends the pass quietly; it always returns normally.
void RunSyncPass(PageSource& page, LocalClock& clock, PanelLines& lines);

// One tick: a pass, then the window's waiting events. True when the two
// lines then read the same: the program's work is done.
[[nodiscard]] bool OnTick(PageSource& page, LocalClock& clock, PanelLines& lines);

}  // namespace tamrel
