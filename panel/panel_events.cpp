#include "panel/panel_events.h"

#include <utility>

#include "panel/layout.h"
#include "sync/sync_pass.h"

namespace tamrel::panel {

// The host as the pass and the tick see it, noting the end of the program
// so that no pass that fell due meanwhile runs after it.
class PanelEvents::EndWatch final : public HostServices {
 public:
  explicit EndWatch(PanelEvents& events) : events_(events), host_(events.host_) {}

  std::optional<std::u16string> FetchPageText(std::string_view url) override {
    return host_.FetchPageText(url);
  }
  DateValue CurrentDate() override { return host_.CurrentDate(); }
  TimeValue CurrentTime() override { return host_.CurrentTime(); }
  bool SetSystemDate(const DateValue& date) override { return host_.SetSystemDate(date); }
  bool SetSystemTime(const TimeValue& time) override { return host_.SetSystemTime(time); }
  std::u16string Caption(Label label) const override { return host_.Caption(label); }
  void SetCaption(Label label, std::u16string_view text) override { host_.SetCaption(label, text); }
  void PumpEvents() override { host_.PumpEvents(); }
  void EndProgram() override {
    events_.ended_ = true;
    host_.EndProgram();
  }

 private:
  PanelEvents& events_;
  HostServices& host_;
};

PanelEvents::PanelEvents(HostServices& host) : PanelEvents(host, [] { return Clock::now(); }) {}

PanelEvents::PanelEvents(HostServices& host, std::function<Clock::time_point()> now)
    : host_(host), now_(std::move(now)) {}

void PanelEvents::Load() {
  host_.SetCaption(Label::Label2, layout::kStartComputerLine);
  host_.SetCaption(Label::Label1, layout::kStartNetworkLine);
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
  if (keyCode != kEscape || ended_) return;
  ended_ = true;
  host_.EndProgram();
}

void PanelEvents::RunDuePasses() {
  if (passRunning_) return;
  passRunning_ = true;
  EndWatch host(*this);
  // Ticks that fall due during a pass only raise tickDue_ again, so each
  // round runs at most one of them.
  while (!ended_ && (activationDue_ || tickDue_)) {
    const Clock::time_point started = now_();
    if (activationDue_) {
      activationDue_ = false;
      RunSyncPass(host);
    } else {
      tickDue_ = false;
      OnTick(host);
    }
    if (now_() - started >= std::chrono::milliseconds(layout::kTickMilliseconds)) tickDue_ = true;
  }
  passRunning_ = false;
}

}  // namespace tamrel::panel
