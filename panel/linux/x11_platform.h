// What the panel needs of the X11 platform beyond what Qt gives: placing a
// window and keeping it on top are things Wayland leaves to the
// compositor, so through XWayland the panel keeps both; and the display
// going away, or never coming, ends the program with one line on stderr.
#pragma once

#include <string>

class QWidget;

namespace tamrel::panel {

// Before the QApplication: choose the X11 platform on a Wayland session
// unless a platform was chosen explicitly.
void PreferX11Platform();

// Lives across the QApplication's construction. A display that cannot be
// opened makes Qt give up there with a fatal message and an abort; instead
// the program then prints one line, "tamrel: cannot open the display
// ':7'", and exits with status 1. Qt's messages from the construction are
// held back meanwhile and passed on once it has succeeded, so a start that
// fails prints nothing else. Costs nothing on a start that succeeds: the
// display is tried a second time only after Qt has failed.
class DisplayOrExit {
 public:
  // `runningAs`, when not empty, says whom the panel runs as after giving
  // up the rights it was started with; the line then says so: "tamrel:
  // cannot open the display ':7' as nobody".
  explicit DisplayOrExit(std::string runningAs = {});
  // Passes the held messages on; call once the QApplication exists. From
  // then on, Qt's word that the display's connection broke (after which it
  // would call exit() with every thread still running) ends the program as
  // EndOnDisplayLoss does.
  void Opened();
  ~DisplayOrExit() { Opened(); }
  DisplayOrExit(const DisplayOrExit&) = delete;
  DisplayOrExit& operator=(const DisplayOrExit&) = delete;

 private:
  bool open_ = false;
};

// After the QApplication: the display's connection closing (the X server
// ending or going away) ends the program at once with status 1 and one
// line on stderr, from a thread that sleeps until then. Does nothing on
// another platform.
void EndOnDisplayLoss();

// Before the window is first shown: it carries no task-bar or pager entry
// (_NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER). Qt adds its
// own states to these when it maps the window. Does nothing on another
// platform.
void KeepOffTaskbar(QWidget& window);

}  // namespace tamrel::panel
