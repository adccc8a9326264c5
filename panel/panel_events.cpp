/*
 * Turns window events into due flags and runs the passes they ask for from one loop, so an event
 * that arrives inside a pass leaves its work to the loop further up the stack.
 */
#include "panel/panel_events.h"

#include <utility>

#include "panel/layout.h"
#include "sync/sync_pass.h"

namespace tamrel::panel {

PanelEvents::PanelEvents(const ProgramPort& port)
    : PanelEvents(port, [] { return Clock::now(); }) {}

PanelEvents::PanelEvents(const ProgramPort& port, std::function<Clock::time_point()> now)
    : port_(port), now_(std::move(now)) {}

void PanelEvents::Load() {
  port_.lines.SetCaption(Label::Label2, layout::kStartComputerLine);
  port_.lines.SetCaption(Label::Label1, layout::kStartNetworkLine);
}

void PanelEvents::Activate() {
  if (activated_) return;
  activated_ = true;
  activationDue_ = true;
  RunDuePasses();
}

void PanelEvents::Timer() {
  tickDue_ = true;
  RunDuePasses();
}

void PanelEvents::KeyDown(int keyCode) {
  if (keyCode == kEscape) End();
}

void PanelEvents::End() {
  // Set before the call, so that coming back here from within EndProgram does nothing.
  if (ended_) return;
  ended_ = true;
  port_.end.EndProgram();
}

void PanelEvents::RunDuePasses() {
  if (passRunning_) return;
  passRunning_ = true;
  // Ticks that fall due during a pass only raise tickDue_ again, so each
  // round runs at most one of them.
  while (!ended_ && (activationDue_ || tickDue_)) {
    const Clock::time_point started = now_();
    // The first pass goes ahead of a tick due at the same time, whose flag stays up for the next
    // round.
    if (activationDue_) {
      activationDue_ = false;
      RunSyncPass(port_.page, port_.clock, port_.lines);
    } else {
      tickDue_ = false;
      if (OnTick(port_.page, port_.clock, port_.lines)) End();
    }
    // While every pass lasts this long, the loop goes on without returning to its caller.
    if (now_() - started >= std::chrono::milliseconds(layout::kTickMilliseconds)) tickDue_ = true;
  }
  passRunning_ = false;
}

}  // namespace tamrel::panel
