#include "panel/linux/reader_bridge.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

namespace tamrel::panel {
namespace {

const QString kBusService = QStringLiteral("org.a11y.Bus");

// Only a bus that answers nothing ever reaches it: the window is not kept
// from the user for long.
constexpr int kBridgeBoundMs = 10'000;
constexpr int kStatusCallMs = 2'000;

bool StatusSays(const QDBusConnection& session, const QString& property) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      kBusService, QStringLiteral("/org/a11y/bus"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QStringLiteral("org.a11y.Status") << property;
  const QDBusMessage reply = session.call(get, QDBus::Block, kStatusCallMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// The rule by which Qt turns its bridge on at start: the bus is there, and
// a reader (or the toolkits' switch, or Qt's own variable) asks for it.
bool BridgeComing() {
  const QDBusConnection session = QDBusConnection::sessionBus();
  if (!session.isConnected()) return false;
  const QDBusConnectionInterface* bus = session.interface();
  if (!bus || !bus->isServiceRegistered(kBusService).value()) return false;
  return qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") ||
         StatusSays(session, QStringLiteral("ScreenReaderEnabled")) ||
         StatusSays(session, QStringLiteral("IsEnabled"));
}

class BridgeUp final : public QAccessible::ActivationObserver {
 public:
  explicit BridgeUp(QEventLoop& loop) : loop_(loop) {
    QAccessible::installActivationObserver(this);
  }
  ~BridgeUp() override { QAccessible::removeActivationObserver(this); }
  BridgeUp(const BridgeUp&) = delete;
  BridgeUp& operator=(const BridgeUp&) = delete;

  void accessibilityActiveChanged(bool active) override {
    // Queued: Qt registers the application, and learns which events readers
    // listen for, just after telling its observers.
    if (active) QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
  }

 private:
  QEventLoop& loop_;
};

}  // namespace

void AwaitReaderBridge() {
  // Asking makes the bridge, which starts connecting.
  if (QAccessible::isActive() || !BridgeComing()) return;
  QEventLoop loop;
  const BridgeUp up(loop);
  QTimer::singleShot(kBridgeBoundMs, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace tamrel::panel
