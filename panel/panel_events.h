// What frmMain does on its events, whatever draws it: the start texts at
// Load, the first pass at Activate, a tick on each Timer, the end on Esc.
// Each platform's window forwards its events here in one line. Standard C++
// only.
#pragma once

#include <chrono>
#include <functional>

#include "host/host_services.h"

namespace tamrel::panel {

class PanelEvents {
 public:
  // The key code of Esc.
  static constexpr int kEscape = 27;

  using Clock = std::chrono::steady_clock;

  // `host` must outlive this object. `now` reads the clock that times the
  // passes; tests give a clock of their own.
  explicit PanelEvents(HostServices& host);
  PanelEvents(HostServices& host, std::function<Clock::time_point()> now);
  PanelEvents(const PanelEvents&) = delete;
  PanelEvents& operator=(const PanelEvents&) = delete;

  // PlacePanel's texts: the computer line emptied, then the start text in
  // the network line.
  void Load();
  // The first pass, once: later activations do nothing.
  void Activate();
  // One tick of Timer1 (OnTick). The pass waits for the page while the
  // window keeps taking events, so this can be called again meanwhile: a
  // tick that falls due while a pass runs is neither nested nor lost. It
  // runs as soon as that pass returns, once however many fell due. A pass
  // that lasts a tick's interval or longer had one fall due even when the
  // platform does not say so (Qt holds a timer back while its own handler
  // runs; Windows hands it over).
  void Timer();
  // Esc ends the program whatever the shift state; other keys do nothing.
  void KeyDown(int keyCode);

 private:
  class EndWatch;

  // Runs the passes that are due, one after another, unless one is already
  // running: then its caller runs them once it returns.
  void RunDuePasses();

  HostServices& host_;
  std::function<Clock::time_point()> now_;
  bool activated_ = false;
  bool activationDue_ = false;
  bool tickDue_ = false;
  bool passRunning_ = false;
  // Set once EndProgram is called; a host whose EndProgram returns (a fake)
  // sees nothing more from here.
  bool ended_ = false;
};

}  // namespace tamrel::panel
