// What the panel needs of the X11 platform beyond what Qt gives. Placing a
// window and keeping it on top are things Wayland leaves to the
// compositor, so the panel always runs on an X display (on a Wayland
// session, Xwayland's) and never opens a native Wayland window. The display
// missing, never opening or going away ends the program with one line on
// stderr and status 1.
#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QWidget;
struct xcb_connection_t;

namespace tamrel::panel {

// The line (without "tamrel: ") that a start without a usable X display
// ends with: which display could not be opened, as whom, and what to do.
// `display` is DISPLAY ("" when unset); `onWayland` says a Wayland session
// is running (WAYLAND_DISPLAY set), where the panel needs Xwayland.
std::string CannotOpenDisplayLine(std::string_view display, bool onWayland,
                                  std::string_view runningAs);

// Lives across the QApplication's construction and the whole program,
// owned by main. Made before the QApplication: chooses the X11 platform,
// whatever QT_QPA_PLATFORM says, and without DISPLAY ends the program at
// once with CannotOpenDisplayLine and status 1. A display that cannot be
// opened makes Qt give up in its construction with a fatal message and an
// abort; instead the program then prints that line and exits with status
// 1. Qt's messages from the construction are held back meanwhile and passed
// on once it has succeeded, so a start that fails prints nothing else.
// Costs nothing on a start that succeeds: the display is tried a second
// time only after Qt has failed.
class DisplayExit {
 public:
  // `runningAs`, when not empty, says whom the panel runs as after giving
  // up the rights it was started with; the line then says so: "tamrel:
  // cannot open the display ':7' as nobody".
  explicit DisplayExit(std::string runningAs = {});
  // Gives Qt back the message handler it had, and the held messages.
  ~DisplayExit();
  DisplayExit(const DisplayExit&) = delete;
  DisplayExit& operator=(const DisplayExit&) = delete;

  // Passes the held messages on; call once the QApplication exists. From
  // then on, Qt's word that the display's connection broke (after which it
  // would call exit() with every thread still running) ends the program as
  // EndForLostDisplay does.
  void Opened();

  // The display's connection is gone: the first caller, on any thread,
  // says so and ends the process with status 1 once the clock is not half
  // set; any other caller waits for that end.
  [[noreturn]] void EndForLostDisplay();

 private:
  struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
  };
  // Qt's one message handler while this lives: holds messages until
  // Opened, ends a start that failed, and then passes them on.
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text);
  [[noreturn]] void EndForFailedStart(const QString& fatal) const;

  // Qt's message handler takes no context of its own: it reaches the one
  // live object through this, set and cleared by that object's lifetime.
  static std::atomic<DisplayExit*> live_;

  const std::string runningAs_;
  QtMessageHandler passedOver_ = nullptr;
  std::mutex heldLock_;  // Qt may log from any thread; guards the three below
  bool open_ = false;
  xcb_connection_t* connection_ = nullptr;  // once open
  std::vector<HeldMessage> held_;
  std::atomic<bool> ending_{false};
};

// Made after the QApplication, owned by main: the display's connection
// closing (the X server ending or going away) ends the program at once
// through `exit`, from a thread that sleeps until then. Does nothing on
// another platform.
class DisplayWatch {
 public:
  explicit DisplayWatch(DisplayExit& exit);
  // Stops the thread without ending the program.
  ~DisplayWatch();
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

 private:
  int stop_ = -1;  // an eventfd that wakes the thread to return
  std::thread watching_;
};

// The hints the panel's window gives the window manager, on the X display
// the QApplication opened. Does nothing on another platform.
class WindowHints {
 public:
  WindowHints();
  WindowHints(const WindowHints&) = delete;
  WindowHints& operator=(const WindowHints&) = delete;

  // Before the window is first shown: it carries no task-bar or pager entry
  // (_NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER). Qt adds its
  // own states to these when it maps the window.
  void KeepOffTaskbar(QWidget& window) const;

 private:
  xcb_connection_t* connection_ = nullptr;  // or none
};

}  // namespace tamrel::panel
