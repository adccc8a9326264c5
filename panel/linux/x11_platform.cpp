#include "panel/linux/x11_platform.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QWidget>
#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/linux/clock_pair_hold.h"

namespace tamrel::panel {
namespace {

// Written with write(2) alone, as it may be the last thing the process does.
void SayOnStderr(const std::string& line) {
  const std::string whole = "tamrel: " + line + "\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, whole.data(), whole.size());
}

std::string DisplayName() {
  const char* name = std::getenv("DISPLAY");
  return name == nullptr || *name == '\0' ? std::string() : std::string(name);
}

std::string NamedDisplay(const std::string& name) {
  return name.empty() ? "the display (DISPLAY is not set)" : "the display '" + name + "'";
}

// Whom the panel runs as, said only when it gave up its rights.
std::string runningAs;

bool DisplayOpens() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool opens = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return opens;
}

struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};

// Shared with whatever thread Qt logs from during the construction.
std::mutex heldLock;
std::vector<HeldMessage> held;
QtMessageHandler passedOver = nullptr;

void HoldOrExit(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    if (!DisplayOpens()) {
      SayOnStderr("cannot open " + NamedDisplay(DisplayName()) +
                  (runningAs.empty() ? "" : " as " + runningAs));
    } else {
      SayOnStderr("cannot start: " + text.section(QLatin1Char('\n'), 0, 0).toStdString());
    }
    _exit(1);
  }
  const std::lock_guard<std::mutex> lock(heldLock);
  held.push_back({type, context.category != nullptr ? context.category : "", text});
}

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// Both the watching thread and Qt, on the thread that finds the connection
// broken, come here; the first one says why and ends the process, once the
// clock is not half set. The pair is made on the main thread without
// handling an event, so Qt's thread never finds the connection broken
// inside it; only the watching thread ever waits here.
[[noreturn]] void EndForLostDisplay() {
  static std::atomic<bool> claimed{false};
  if (!claimed.exchange(true)) {
    SayOnStderr("lost " + NamedDisplay(DisplayName()));
    linux_host::EndProgramUnlessHeld(1);
  }
  for (;;) pause();
}

xcb_connection_t* watchedConnection = nullptr;

// Qt warns that the connection broke and then calls exit(), which would
// run every static destructor while the other threads go on.
void EndOnBrokenConnection(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (watchedConnection != nullptr && xcb_connection_has_error(watchedConnection) != 0)
    EndForLostDisplay();
  passedOver(type, context, text);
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

void PreferX11Platform() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
}

DisplayOrExit::DisplayOrExit(std::string whom) {
  runningAs = std::move(whom);
  passedOver = qInstallMessageHandler(HoldOrExit);
}

void DisplayOrExit::Opened() {
  if (open_) return;
  open_ = true;
  watchedConnection = X11Connection();
  if (watchedConnection != nullptr && passedOver != nullptr) {
    qInstallMessageHandler(EndOnBrokenConnection);
  } else {
    qInstallMessageHandler(passedOver);
  }
  std::vector<HeldMessage> messages;
  {
    const std::lock_guard<std::mutex> lock(heldLock);
    messages.swap(held);
  }
  for (const HeldMessage& message : messages) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
    qt_message_output(message.type, context, message.text);
  }
}

void EndOnDisplayLoss() {
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return;
  const int socket = xcb_get_file_descriptor(connection);
  // Asking for the peer's hang-up alone: data coming in, which Qt's own
  // reader takes, never wakes this thread.
  std::thread([socket] {
    pollfd watched{socket, POLLRDHUP, 0};
    while (poll(&watched, 1, -1) < 0 && errno == EINTR) {
    }
    EndForLostDisplay();
  }).detach();
}

void KeepOffTaskbar(QWidget& window) {
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return;
  const auto id = static_cast<xcb_window_t>(window.winId());  // made now, not yet shown
  // All three asked before any answer is read: one round trip.
  const xcb_intern_atom_cookie_t cookies[] = {AskAtom(connection, "_NET_WM_STATE"),
                                              AskAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                              AskAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
  const xcb_atom_t state = Atom(connection, cookies[0]);
  const xcb_atom_t skipped[] = {Atom(connection, cookies[1]), Atom(connection, cookies[2])};
  if (state == XCB_ATOM_NONE || skipped[0] == XCB_ATOM_NONE || skipped[1] == XCB_ATOM_NONE) return;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, 2, skipped);
}

}  // namespace tamrel::panel
