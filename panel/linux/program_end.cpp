#include "panel/linux/program_end.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <cstdlib>

#include "host/linux/clock_pair_hold.h"

namespace tamrel::panel {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// _exit, at once or once the clock's date and time are both set: it is
// async-signal-safe, and it ends every thread before any of them can take
// another step of a pass.
void EndNow(int signal) { linux_host::EndProgramUnlessHeld(128 + signal); }

class QuitEnds final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
      std::_Exit(EXIT_SUCCESS);
    return false;
  }
};

}  // namespace

void EndOnTerminationSignals() {
  struct sigaction ending {};
  ending.sa_handler = EndNow;
  sigfillset(&ending.sa_mask);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  for (const int signal : kEndingSignals) {
    sigaction(signal, &ending, nullptr);
    sigaddset(&unblocked, signal);
  }
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
}

void EndOnQuitRequest(QCoreApplication& app) { app.installEventFilter(new QuitEnds(&app)); }

}  // namespace tamrel::panel
