// HostServices on Windows: the page fetch (our own Winsock socket for
// plain http, WinHTTP for https), the local clock, and the two captions
// that the panel window paints.
#pragma once

#include <functional>
#include <string>

#include "host/caption_store.h"
#include "host/host_services.h"

namespace tamrel::win_host {

class WinHost : public HostServices {
 public:
  // `captionsChanged` is called after every caption write, so the window
  // can repaint.
  explicit WinHost(std::function<void()> captionsChanged);

  std::optional<std::u16string> FetchPageText(std::string_view url) override;
  DateValue CurrentDate() override;
  TimeValue CurrentTime() override;
  bool SetSystemDate(const DateValue& date) override;
  bool SetSystemTime(const TimeValue& time) override;
  std::u16string Caption(Label label) const override;
  void SetCaption(Label label, std::u16string_view text) override;
  void PumpEvents() override;
  // Ends the process there and then: no handler runs after it.
  [[noreturn]] void EndProgram() override;

 private:
  std::function<void()> captionsChanged_;
  CaptionStore captions_;
};

}  // namespace tamrel::win_host
