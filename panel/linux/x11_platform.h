// Placing a window and keeping it on top are things Wayland leaves to the
// compositor; through XWayland the panel keeps both.
#pragma once

namespace tamrel::panel {

// Before the QApplication: choose the X11 platform on a Wayland session
// unless a platform was chosen explicitly.
void PreferX11Platform();

}  // namespace tamrel::panel
