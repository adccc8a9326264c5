// The operations the synchronisation core takes from its platform. One
// implementation per platform is chosen by the build; tests use a fake.
// Every call happens on the window's one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sync/date_time.h"

namespace tamrel {

// The two labels whose captions the core reads and writes.
enum class Label {
  Label1,  // the network line
  Label2,  // the computer line
};

class HostServices {
 public:
  HostServices() = default;
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;
  virtual ~HostServices() = default;

  // HTTP GET of `url`; returns the whole response body as text, or nullopt
  // on any failure (no connection, time-out, non-2xx status, oversized
  // body). Returns only when the answer has come or the request has failed.
  virtual std::optional<std::u16string> FetchPageText(std::string_view url) = 0;

  // The local calendar date / time of day at the moment of the call.
  virtual DateValue CurrentDate() = 0;
  virtual TimeValue CurrentTime() = 0;

  // Set the local date keeping the time of day, or the local time of day
  // keeping the date. False when the system refuses (no right to change
  // the clock) or the value is not a valid date or time.
  virtual bool SetSystemDate(const DateValue& date) = 0;
  virtual bool SetSystemTime(const TimeValue& time) = 0;

  // Reading gives back exactly the text last written.
  virtual std::u16string Caption(Label label) const = 0;
  virtual void SetCaption(Label label, std::u16string_view text) = 0;

  // Handles waiting window events (paints, key presses) and returns.
  // May end the program (Esc), in which case it does not return.
  virtual void PumpEvents() = 0;

  // Ends the program at once: no further handler runs. The real hosts do
  // not return from it; a caller must do nothing after it either way.
  virtual void EndProgram() = 0;
};

}  // namespace tamrel
