// What frmMain does on its events, whatever draws it: the start texts at
// Load, the first pass at Activate, a tick on each Timer, the end on Esc or
// once the lines agree. Each platform's window forwards its events here in
// one line. Standard C++ only.
#pragma once

#include <chrono>
#include <functional>

#include "sync/local_clock.h"
#include "sync/page_source.h"
#include "sync/panel_lines.h"
#include "sync/program_end.h"

namespace tamrel::panel {

// The core's port as the program's start builds it for the window: each
// part must outlive the window.
struct ProgramPort {
  PageSource& page;
  LocalClock& clock;
  PanelLines& lines;
  ProgramEnd& end;
};

class PanelEvents {
 public:
  // The key code of Esc.
  static constexpr int kEscape = 27;

  using Clock = std::chrono::steady_clock;

  // The port's parts must outlive this object. `now` reads the clock that
  // times the passes; tests give a clock of their own.
  explicit PanelEvents(const ProgramPort& port);
  PanelEvents(const ProgramPort& port, std::function<Clock::time_point()> now);
  PanelEvents(const PanelEvents&) = delete;
  PanelEvents& operator=(const PanelEvents&) = delete;

  // PlacePanel's texts: the computer line emptied, then the start text in
  // the network line.
  void Load();
  // The first pass, once: later activations do nothing.
  void Activate();
  // One tick of Timer1 (OnTick), ending the program once the lines agree.
  // The pass waits for the page while the window keeps taking events, so
  // this can be called again meanwhile: a tick that falls due while a pass
  // runs is neither nested nor lost. It runs as soon as that pass returns,
  // once however many fell due. A pass that lasts a tick's interval or
  // longer had one fall due even when the platform does not say so (Qt
  // holds a timer back while its own handler runs; Windows hands it over).
  void Timer();
  // Esc ends the program whatever the shift state; other keys do nothing.
  void KeyDown(int keyCode);

 private:
  // Ends the program through the port, once.
  void End();
  // Runs the passes that are due, one after another, unless one is already
  // running: then its caller runs them once it returns.
  void RunDuePasses();

  ProgramPort port_;
  std::function<Clock::time_point()> now_;
  bool activated_ = false;
  bool activationDue_ = false;
  bool tickDue_ = false;
  bool passRunning_ = false;
  // Set once the program is ended; should EndProgram return (a fake's
  // does), nothing more comes from here.
  bool ended_ = false;
};

}  // namespace tamrel::panel
