// The fetch's transport on Linux: each hop spoken over a QTcpSocket
// (QSslSocket for https) on this thread, each wait a local event loop; the
// hops themselves are host/fetch_loop.h's. We frame the response ourselves
// rather than through QNetworkAccessManager, whose network thread reads a
// reply's head without any bound and cannot be stopped while a server
// keeps sending it.
#include "host/linux/page_fetch.h"

#include <QByteArray>
#include <QEventLoop>
#include <QList>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "host/fetch_loop.h"
#include "host/http_exchange.h"
#include "host/linux/connection_race.h"

namespace tamrel::linux_host {
namespace {

// The most taken from the socket at once, and the most Qt may buffer ahead
// of us: each read returns to the event loop, so keys and paints go on.
constexpr qint64 kReadChunk = 64 * 1024;

bool IsHttps(const QUrl& url) { return url.scheme() == QLatin1String("https"); }

quint16 PortOf(const QUrl& url) { return static_cast<quint16>(url.port(IsHttps(url) ? 443 : 80)); }

// Where a hop's socket connects, and how its request names the page.
struct Route {
  QNetworkProxy socketProxy{QNetworkProxy::NoProxy};  // SOCKS, or an HTTP CONNECT tunnel
  QString host;
  quint16 port = 0;
  bool toHttpProxy = false;  // the request goes to a proxy, in absolute form
  QByteArray proxyCredentials;
};

Route RouteFor(const ProxySource& proxies, const QUrl& url) {
  Route route;
  route.host = url.host(QUrl::FullyEncoded);
  route.port = PortOf(url);
  for (QNetworkProxy proxy : proxies(url)) {
    switch (proxy.type()) {
      case QNetworkProxy::NoProxy:
      case QNetworkProxy::DefaultProxy:
        return route;
      case QNetworkProxy::Socks5Proxy:
        route.socketProxy = proxy;
        return route;
      case QNetworkProxy::HttpProxy:
      case QNetworkProxy::HttpCachingProxy:
        if (IsHttps(url)) {  // through a CONNECT tunnel, which the socket opens itself
          proxy.setType(QNetworkProxy::HttpProxy);
          route.socketProxy = proxy;
          return route;
        }
        route.host = proxy.hostName();
        route.port = proxy.port();
        route.toHttpProxy = true;
        if (!proxy.user().isEmpty())
          route.proxyCredentials = (proxy.user() + u':' + proxy.password()).toUtf8().toBase64();
        return route;
      default:
        continue;  // an FTP proxy carries no HTTP
    }
  }
  return route;
}

// The whole request, or empty when the address would not go on the wire as is.
QByteArray RequestFor(QUrl url, const Route& route) {
  if (url.path().isEmpty()) url.setPath(QStringLiteral("/"));
  PageGet get;
  get.host = url.host(QUrl::FullyEncoded).toStdString();
  get.port = PortOf(url);
  get.schemePort = IsHttps(url) ? 443 : 80;
  get.target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment)
                   .toStdString();
  get.toHttpProxy = route.toHttpProxy;
  if (!route.proxyCredentials.isEmpty())
    get.extraFields = "Proxy-Authorization: Basic " + route.proxyCredentials.toStdString() + "\r\n";
  const std::optional<std::string> text = RequestText(get);
  return text ? QByteArray::fromStdString(*text) : QByteArray();
}

// Which moment of a wait ends it. The flags are set by the hop's handlers;
// a wait also ends, failing, at the deadline or when the application quits.
struct HopEvents {
  bool connected = false;
  bool ended = false;  // the server closed its side
  bool failed = false;
  bool timedOut = false;
};

// One hop over a QTcpSocket (QSslSocket for https) on this thread: its
// connection (a race of the host's addresses, or through a socket proxy),
// the request, and the response's bytes, each wait a local event loop.
class QtHop final : public HopStream {
 public:
  explicit QtHop(FetchDeadline deadline);

  bool Connect(const QUrl& url, const Route& route);
  bool Send(const QByteArray& request);
  std::optional<std::size_t> Read(char* buffer, std::size_t size) override;

 private:
  SocketPtr NewSocket(const QUrl& url, const Route& route);
  void Adopt(SocketPtr socket);
  void OnRaceWon(SocketPtr socket, const QUrl& url);
  void Wake();
  // Runs the loop until `done` holds; false when the wait failed first.
  template <typename Done>
  bool WaitFor(Done done);

  QEventLoop loop_;
  QTimer deadline_;
  HopEvents events_;
  bool woken_ = false;
  std::unique_ptr<ConnectionRace> race_;  // while the hop connects
  SocketPtr socket_;                      // last: goes first
};

QtHop::QtHop(FetchDeadline deadline) {
  deadline_.setSingleShot(true);
  deadline_.setTimerType(Qt::PreciseTimer);  // a coarse one may run 5% over the bound
  QObject::connect(&deadline_, &QTimer::timeout, &loop_, [this] {
    events_.timedOut = true;
    Wake();
  });
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  deadline_.start(std::max(left, std::chrono::milliseconds(0)));
}

void QtHop::Wake() {
  woken_ = true;
  loop_.quit();
}

template <typename Done>
bool QtHop::WaitFor(Done done) {
  while (!done()) {
    if (events_.failed || events_.timedOut) return false;
    woken_ = false;
    loop_.exec();
    if (!woken_) return false;  // the application is quitting
  }
  return true;
}

bool QtHop::Connect(const QUrl& url, const Route& route) {
  if (IsHttps(url) && !QSslSocket::supportsSsl()) return false;
  if (route.socketProxy.type() != QNetworkProxy::NoProxy) {
    // The proxy is reached through Qt's own handshake, and the page's name
    // is the proxy's to look up: there are no addresses of ours to race.
    Adopt(NewSocket(url, route));
    if (auto* secure = qobject_cast<QSslSocket*>(socket_.get())) {
      secure->connectToHostEncrypted(route.host, route.port, url.host(QUrl::FullyEncoded));
    } else {
      socket_->connectToHost(route.host, route.port);
    }
  } else {
    // Direct, or to an HTTP proxy: that host's addresses are raced.
    race_ = std::make_unique<ConnectionRace>(
        [this, url, route] { return NewSocket(url, route); },
        [this, url](SocketPtr socket) { OnRaceWon(std::move(socket), url); },
        [this] {
          events_.failed = true;
          Wake();
        });
    race_->Start(route.host, route.port);
  }
  const bool connected = WaitFor([this] { return events_.connected; });
  race_.reset();  // out of the losers' signals now
  return connected;
}

SocketPtr QtHop::NewSocket(const QUrl& url, const Route& route) {
  SocketPtr socket(IsHttps(url) ? new QSslSocket : new QTcpSocket);
  socket->setProxy(route.socketProxy);  // or Qt would apply its own proxy on top
  socket->setReadBufferSize(kReadChunk);
  return socket;
}

// The hop's handlers, on the socket that carries it: each records what
// happened and wakes the wait.
void QtHop::Adopt(SocketPtr socket) {
  socket_ = std::move(socket);
  QTcpSocket* raw = socket_.get();
  const auto connected = [this] {
    events_.connected = true;
    Wake();
  };
  if (auto* secure = qobject_cast<QSslSocket*>(raw)) {
    QObject::connect(secure, &QSslSocket::encrypted, &loop_, connected);
  } else {
    QObject::connect(raw, &QTcpSocket::connected, &loop_, connected);
  }
  QObject::connect(raw, &QTcpSocket::readyRead, &loop_, [this] { Wake(); });
  QObject::connect(raw, &QTcpSocket::disconnected, &loop_, [this] {
    events_.ended = true;
    Wake();
  });
  QObject::connect(
      raw, &QTcpSocket::errorOccurred, &loop_, [this](QAbstractSocket::SocketError error) {
        (error == QAbstractSocket::RemoteHostClosedError ? events_.ended : events_.failed) = true;
        Wake();
      });
}

// The first address to answer: TLS begins on it now, under the page's name.
void QtHop::OnRaceWon(SocketPtr socket, const QUrl& url) {
  Adopt(std::move(socket));
  if (auto* secure = qobject_cast<QSslSocket*>(socket_.get())) {
    secure->setPeerVerifyName(url.host(QUrl::FullyEncoded));
    secure->startClientEncryption();
  } else {
    events_.connected = true;
    Wake();
  }
}

bool QtHop::Send(const QByteArray& request) { return socket_->write(request) == request.size(); }

std::optional<std::size_t> QtHop::Read(char* buffer, std::size_t size) {
  // What came before the server closed its side is still read.
  if (!WaitFor([this] { return socket_->bytesAvailable() > 0 || events_.ended; }))
    return std::nullopt;
  if (socket_->bytesAvailable() == 0) return 0;
  const qint64 got = socket_->read(buffer, static_cast<qint64>(size));
  if (got <= 0) return std::nullopt;
  return static_cast<std::size_t>(got);
}

// Qt's URL rules and sockets, with the program's proxy settings.
class QtTransport final : public FetchTransport {
 public:
  explicit QtTransport(const ProxySource& proxies) : proxies_(proxies) {}

  std::optional<WebAddress> Parse(std::string_view url) override {
    const QUrl address = ToUrl(url);
    if (!address.isValid()) return std::nullopt;
    return WebAddress{address.scheme().toStdString(), address.host().toStdString()};
  }

  std::optional<std::string> Resolve(std::string_view base, std::string_view location) override {
    const QUrl target =
        ToUrl(base).resolved(QUrl(QString::fromUtf8(location.data(), Size(location))));
    if (!target.isValid()) return std::nullopt;
    return target.toString(QUrl::FullyEncoded).toStdString();
  }

  std::unique_ptr<HopStream> Open(std::string_view url, FetchDeadline deadline) override {
    const QUrl address = ToUrl(url);
    const Route route = RouteFor(proxies_, address);
    const QByteArray request = RequestFor(address, route);
    if (request.isEmpty()) return nullptr;
    auto hop = std::make_unique<QtHop>(deadline);
    if (!hop->Connect(address, route) || !hop->Send(request)) return nullptr;
    return hop;
  }

 private:
  static qsizetype Size(std::string_view text) { return static_cast<qsizetype>(text.size()); }
  static QUrl ToUrl(std::string_view url) {
    return QUrl(QString::fromUtf8(url.data(), Size(url)), QUrl::StrictMode);
  }

  const ProxySource& proxies_;
};

}  // namespace

std::optional<std::u16string> FetchPageText(const ProxySource& proxies, std::string_view url,
                                            std::chrono::milliseconds timeout) {
  QtTransport transport(proxies);
  return FetchPage(transport, url, timeout);
}

}  // namespace tamrel::linux_host
