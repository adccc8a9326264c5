#include "panel/linux/x11_platform.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "host/linux/clock_pair_hold.h"

namespace tamrel::panel {
namespace {

// Written with write(2) alone, as it may be the last thing the process does.
void SayOnStderr(const std::string& line) {
  const std::string whole = "tamrel: " + line + "\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, whole.data(), whole.size());
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool DisplayOpens() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool opens = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return opens;
}

[[noreturn]] void CannotOpenDisplay(const std::string& runningAs) {
  SayOnStderr(
      CannotOpenDisplayLine(Variable("DISPLAY"), !Variable("WAYLAND_DISPLAY").empty(), runningAs));
  _exit(1);
}

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

xcb_intern_atom_cookie_t AskAtom(xcb_connection_t* connection, const char* name) {
  return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
}

}  // namespace

std::string CannotOpenDisplayLine(std::string_view display, bool onWayland,
                                  std::string_view runningAs) {
  std::string line = display.empty() ? "cannot open the display (DISPLAY is not set)"
                                     : "cannot open the display '" + std::string(display) + "'";
  if (!runningAs.empty()) line += " as " + std::string(runningAs);
  // The panel places itself and stays on top, which only X11 lets a
  // window do; a Wayland session offers that through Xwayland.
  line += onWayland ? ": it needs an X display; start Xwayland and set DISPLAY to it"
                    : ": it needs an X display; set DISPLAY to one";
  return line;
}

std::atomic<DisplayExit*> DisplayExit::live_{nullptr};

DisplayExit::DisplayExit(std::string runningAs) : runningAs_(std::move(runningAs)) {
  // Whatever the session asks of Qt: a native Wayland window could neither
  // place itself nor stay on top.
  qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
  if (Variable("DISPLAY").empty()) CannotOpenDisplay(runningAs_);
  live_.store(this);
  passedOver_ = qInstallMessageHandler(Handle);
}

DisplayExit::~DisplayExit() {
  qInstallMessageHandler(passedOver_);
  live_.store(nullptr);
  Opened();
}

void DisplayExit::Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  DisplayExit& self = *live_.load();
  {
    const std::lock_guard<std::mutex> lock(self.heldLock_);
    if (!self.open_) {
      if (type == QtFatalMsg) self.EndForFailedStart(text);
      self.held_.push_back({type, context.category != nullptr ? context.category : "", text});
      return;
    }
  }
  // Qt warns that the connection broke and then calls exit(), which would
  // run every static destructor while the other threads go on.
  if (self.connection_ != nullptr && xcb_connection_has_error(self.connection_) != 0)
    self.EndForLostDisplay();
  self.passedOver_(type, context, text);
}

void DisplayExit::EndForFailedStart(const QString& text) const {
  if (!DisplayOpens()) CannotOpenDisplay(runningAs_);
  SayOnStderr("cannot start: " + text.section(QLatin1Char('\n'), 0, 0).toStdString());
  _exit(1);
}

void DisplayExit::Opened() {
  // Outside the lock: Qt may log on the way.
  xcb_connection_t* connection = qGuiApp != nullptr ? X11Connection() : nullptr;
  std::vector<HeldMessage> messages;
  {
    const std::lock_guard<std::mutex> lock(heldLock_);
    if (open_) return;
    connection_ = connection;
    open_ = true;
    messages.swap(held_);
  }
  for (const HeldMessage& message : messages) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
    qt_message_output(message.type, context, message.text);
  }
}

// Both the watching thread and Qt, on the thread that finds the connection
// broken, come here. The pair is made on the main thread without handling
// an event, so Qt's thread never finds the connection broken inside it;
// only the watching thread ever waits in the end's hold.
void DisplayExit::EndForLostDisplay() {
  if (!ending_.exchange(true)) {
    const std::string display = Variable("DISPLAY");
    SayOnStderr("lost the display '" + display + "'");
    linux_host::EndProgramUnlessHeld(1);
  }
  for (;;) pause();
}

DisplayWatch::DisplayWatch(DisplayExit& exit) {
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return;
  stop_ = eventfd(0, EFD_CLOEXEC);
  const int socket = xcb_get_file_descriptor(connection);
  const int stop = stop_;
  // Asking for the peer's hang-up alone: data coming in, which Qt's own
  // reader takes, never wakes this thread.
  watching_ = std::thread([socket, stop, &exit] {
    pollfd watched[] = {{socket, POLLRDHUP, 0}, {stop, POLLIN, 0}};
    while (poll(watched, stop >= 0 ? 2 : 1, -1) < 0 && errno == EINTR) {
    }
    if (stop >= 0 && watched[1].revents != 0) return;
    exit.EndForLostDisplay();
  });
}

DisplayWatch::~DisplayWatch() {
  if (!watching_.joinable()) return;
  if (stop_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
    watching_.join();
    close(stop_);
  } else {
    watching_.detach();  // no way to wake it; it only ever ends the program
  }
}

WindowHints::WindowHints() : connection_(X11Connection()) {}

void WindowHints::KeepOffTaskbar(QWidget& window) const {
  if (connection_ == nullptr) return;
  const auto id = static_cast<xcb_window_t>(window.winId());  // made now, not yet shown
  // All three asked before any answer is read: one round trip.
  const xcb_intern_atom_cookie_t cookies[] = {AskAtom(connection_, "_NET_WM_STATE"),
                                              AskAtom(connection_, "_NET_WM_STATE_SKIP_TASKBAR"),
                                              AskAtom(connection_, "_NET_WM_STATE_SKIP_PAGER")};
  const xcb_atom_t state = Atom(connection_, cookies[0]);
  const xcb_atom_t skipped[] = {Atom(connection_, cookies[1]), Atom(connection_, cookies[2])};
  if (state == XCB_ATOM_NONE || skipped[0] == XCB_ATOM_NONE || skipped[1] == XCB_ATOM_NONE) return;
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, 2, skipped);
}

}  // namespace tamrel::panel
