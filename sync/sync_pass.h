// One synchronisation pass, and the once-a-second loop around it.
#pragma once

#include <string_view>

#include "host/host_services.h"
#include "sync/time_page_url.h"

namespace tamrel {

// Fetch, read, show both lines, set the date and then the time. Every
// failure ends the pass quietly; it always returns normally.
void RunSyncPass(HostServices& host);

// One tick: a pass, pumped events, and the end of the program when the two
// lines read the same.
void OnTick(HostServices& host);

}  // namespace tamrel
