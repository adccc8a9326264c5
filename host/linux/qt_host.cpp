/*
 * Reads the local clock through CurrentLocalNow, passes a date or time to the setters given at
 * construction and returns their answer unchanged, runs Qt's waiting events, and ends the process
 * without destructors or atexit handlers.
 */
#include "host/linux/qt_host.h"

#include <QCoreApplication>
#include <cstdlib>
#include <utility>

#include "host/linux/local_clock.h"

namespace tamrel::linux_host {

PanelClock::PanelClock(ClockSetting setting) : setting_(std::move(setting)) {}

LocalNow PanelClock::ReadNow() { return CurrentLocalNow(); }
bool PanelClock::SetSystemDate(const DateValue& date) { return setting_.setDate(date); }
bool PanelClock::SetSystemTime(const TimeValue& time) { return setting_.setTime(time); }

void PumpQtEvents() { QCoreApplication::processEvents(); }

void ExitAtOnce::EndProgram() {
  // The X server takes the window away with the connection.
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace tamrel::linux_host
