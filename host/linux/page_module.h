// tamrel-page.so, the page reader the panel loads at its first pass: the
// fetch over Qt Network through the system's proxies. Loading Qt Network
// with its Kerberos and proxy libraries costs a start some milliseconds
// before main; loaded later, the panel is on screen first.
#pragma once

namespace tamrel {
class PageSource;
}

// The module's one entry: a new page source through the system's proxies,
// for the program's whole life (nothing unloads the module). Needs the
// application made.
extern "C" tamrel::PageSource* TamrelNewPageSource();
inline constexpr char kTamrelNewPageSource[] = "TamrelNewPageSource";
