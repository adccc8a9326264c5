// One synchronous GET, spoken over a QTcpSocket (QSslSocket for https) on
// this thread and waited for in a local event loop. We frame the response
// ourselves (http_response_parser) rather than through QNetworkAccessManager,
// whose network thread reads a reply's head without any bound and cannot be
// stopped while a server keeps sending it.
#include "host/linux/page_fetch.h"

#include <QByteArray>
#include <QEventLoop>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "host/http_exchange.h"
#include "host/linux/connection_race.h"
#include "host/page_decode.h"

namespace tamrel::linux_host {
namespace {

// The most taken from the socket at once, and the most Qt may buffer ahead
// of us: each read returns to the event loop, so keys and paints go on.
constexpr qint64 kReadChunk = 64 * 1024;

void UseSystemProxySettingsOnce() {
  static const bool applied = [] {
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    return true;
  }();
  (void)applied;
}

bool IsHttps(const QUrl& url) { return url.scheme() == QLatin1String("https"); }

bool IsWebScheme(const QUrl& url) { return url.scheme() == QLatin1String("http") || IsHttps(url); }

quint16 PortOf(const QUrl& url) { return static_cast<quint16>(url.port(IsHttps(url) ? 443 : 80)); }

std::string_view View(const QByteArray& bytes) {
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Where a hop's socket connects, and how its request names the page.
struct Route {
  QNetworkProxy socketProxy{QNetworkProxy::NoProxy};  // SOCKS, or an HTTP CONNECT tunnel
  QString host;
  quint16 port = 0;
  bool toHttpProxy = false;  // the request goes to a proxy, in absolute form
  QByteArray proxyCredentials;
};

QList<QNetworkProxy> ProxiesFor(const QNetworkAccessManager& network, const QUrl& url) {
  const QNetworkProxyQuery query(url);
  if (network.proxy().type() != QNetworkProxy::DefaultProxy) return {network.proxy()};
  if (QNetworkProxyFactory* factory = network.proxyFactory()) return factory->queryProxy(query);
  return QNetworkProxyFactory::proxyForQuery(query);  // loopback always goes direct
}

Route RouteFor(const QNetworkAccessManager& network, const QUrl& url) {
  Route route;
  route.host = url.host(QUrl::FullyEncoded);
  route.port = PortOf(url);
  for (QNetworkProxy proxy : ProxiesFor(network, url)) {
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

// Where a redirect to `location` leads, resolved by Qt, when FetchPolicy
// lets it be followed after `followed` others.
std::optional<QUrl> RedirectTarget(const QUrl& from, const std::string& location, int followed) {
  const QString text = QString::fromStdString(location);
  const QUrl target = from.resolved(QUrl(text));
  if (!target.isValid()) return std::nullopt;
  if (!FetchPolicy::MayFollow(followed, from.scheme().toStdString(), target.scheme().toStdString(),
                              target.host().toStdString()))
    return std::nullopt;
  return target;
}

// One GET in flight, over up to FetchPolicy::kMaxRedirects + 1 hops: owns the socket of
// the current hop, the deadline over all of them, and the loop.
class PageRequest {
 public:
  PageRequest(QNetworkAccessManager& network, std::chrono::milliseconds timeout);
  PageRequest(const PageRequest&) = delete;
  PageRequest& operator=(const PageRequest&) = delete;

  std::optional<std::u16string> Fetch(QUrl url);

 private:
  enum class HopEnd { Pending, Page, Redirect, Failed };

  HopEnd RunHop(const QUrl& url);
  bool StartHop(const QUrl& url);
  SocketPtr NewSocket(const QUrl& url, const Route& route);
  void Adopt(SocketPtr socket);
  void OnRaceWon(SocketPtr socket);
  void OnConnected();
  void OnReadyRead();
  void OnConnectionEnded();
  void OnError(QAbstractSocket::SocketError error);
  bool OnAnswer(ResponseReader::Answer answer);
  void EndHop(HopEnd end);

  QNetworkAccessManager& network_;
  QEventLoop loop_;
  QTimer deadline_;
  bool timedOut_ = false;
  int redirects_ = 0;  // followed so far
  // The current hop.
  QUrl url_;
  QByteArray request_;
  HopEnd end_ = HopEnd::Pending;
  ResponseReader reader_;
  QUrl next_;
  std::unique_ptr<ConnectionRace> race_;  // while the hop connects
  SocketPtr socket_;                      // last: goes first
};

PageRequest::PageRequest(QNetworkAccessManager& network, std::chrono::milliseconds timeout)
    : network_(network) {
  deadline_.setSingleShot(true);
  deadline_.setTimerType(Qt::PreciseTimer);  // a coarse one may run 5% over the bound
  QObject::connect(&deadline_, &QTimer::timeout, &loop_, [this] {
    timedOut_ = true;
    EndHop(HopEnd::Failed);
  });
  deadline_.start(timeout);  // before the first hop, so connecting counts too
}

std::optional<std::u16string> PageRequest::Fetch(QUrl url) {
  for (redirects_ = 0;; ++redirects_) {
    const HopEnd end = RunHop(url);
    if (end == HopEnd::Page) return DecodePageBody(reader_.TakeBody(), reader_.ContentType());
    if (end != HopEnd::Redirect) return std::nullopt;
    url = next_;
  }
}

PageRequest::HopEnd PageRequest::RunHop(const QUrl& url) {
  url_ = url;
  end_ = HopEnd::Pending;
  reader_ = ResponseReader();
  if (timedOut_ || !StartHop(url)) return HopEnd::Failed;
  // The loop also ends early when the application quits.
  if (end_ == HopEnd::Pending) loop_.exec();
  race_.reset();  // out of the sockets' signals now
  socket_.reset();
  return end_ == HopEnd::Pending ? HopEnd::Failed : end_;
}

bool PageRequest::StartHop(const QUrl& url) {
  const Route route = RouteFor(network_, url);
  request_ = RequestFor(url, route);
  if (request_.isEmpty() || (IsHttps(url) && !QSslSocket::supportsSsl())) return false;
  if (route.socketProxy.type() != QNetworkProxy::NoProxy) {
    // The proxy is reached through Qt's own handshake, and the page's name
    // is the proxy's to look up: there are no addresses of ours to race.
    Adopt(NewSocket(url, route));
    if (auto* secure = qobject_cast<QSslSocket*>(socket_.get())) {
      secure->connectToHostEncrypted(route.host, route.port, url.host(QUrl::FullyEncoded));
    } else {
      socket_->connectToHost(route.host, route.port);
    }
    return true;
  }
  // Direct, or to an HTTP proxy: that host's addresses are raced.
  race_ =
      std::make_unique<ConnectionRace>([this, url, route] { return NewSocket(url, route); },
                                       [this](SocketPtr socket) { OnRaceWon(std::move(socket)); },
                                       [this] { EndHop(HopEnd::Failed); });
  race_->Start(route.host, route.port);
  return true;
}

SocketPtr PageRequest::NewSocket(const QUrl& url, const Route& route) {
  // Parented to the manager only so that it can be found while it lives.
  SocketPtr socket(IsHttps(url) ? new QSslSocket(&network_) : new QTcpSocket(&network_));
  socket->setProxy(route.socketProxy);  // or Qt would apply its own proxy on top
  socket->setReadBufferSize(kReadChunk);
  return socket;
}

// The hop's handlers, on the socket that carries it.
void PageRequest::Adopt(SocketPtr socket) {
  socket_ = std::move(socket);
  QTcpSocket* raw = socket_.get();
  if (auto* secure = qobject_cast<QSslSocket*>(raw)) {
    QObject::connect(secure, &QSslSocket::encrypted, &loop_, [this] { OnConnected(); });
  } else {
    QObject::connect(raw, &QTcpSocket::connected, &loop_, [this] { OnConnected(); });
  }
  QObject::connect(raw, &QTcpSocket::readyRead, &loop_, [this] { OnReadyRead(); });
  QObject::connect(raw, &QTcpSocket::disconnected, &loop_, [this] { OnConnectionEnded(); });
  QObject::connect(raw, &QTcpSocket::errorOccurred, &loop_,
                   [this](QAbstractSocket::SocketError error) { OnError(error); });
}

// The first address to answer: TLS begins on it now, under the page's name.
void PageRequest::OnRaceWon(SocketPtr socket) {
  Adopt(std::move(socket));
  if (auto* secure = qobject_cast<QSslSocket*>(socket_.get())) {
    secure->setPeerVerifyName(url_.host(QUrl::FullyEncoded));
    secure->startClientEncryption();
  } else {
    OnConnected();
  }
}

void PageRequest::OnConnected() {
  if (end_ == HopEnd::Pending) socket_->write(request_);
}

void PageRequest::OnReadyRead() {
  while (end_ == HopEnd::Pending && socket_->bytesAvailable() > 0) {
    const QByteArray chunk = socket_->read(kReadChunk);
    if (!OnAnswer(reader_.Feed(View(chunk)))) return;
  }
}

// The server closed its side: what it sent must be whole by now.
void PageRequest::OnConnectionEnded() {
  OnReadyRead();
  if (end_ == HopEnd::Pending) OnAnswer(reader_.Close());
}

void PageRequest::OnError(QAbstractSocket::SocketError error) {
  if (error == QAbstractSocket::RemoteHostClosedError) {
    OnConnectionEnded();
  } else {
    EndHop(HopEnd::Failed);
  }
}

// Ends the hop once the reader has answered; false then.
bool PageRequest::OnAnswer(ResponseReader::Answer answer) {
  switch (answer) {
    case ResponseReader::Answer::NeedMore:
      return true;
    case ResponseReader::Answer::Page:
      EndHop(HopEnd::Page);
      break;
    case ResponseReader::Answer::Redirect:
      if (const std::optional<QUrl> next = RedirectTarget(url_, reader_.Location(), redirects_)) {
        next_ = *next;
        EndHop(HopEnd::Redirect);
      } else {
        EndHop(HopEnd::Failed);
      }
      break;
    case ResponseReader::Answer::Failed:
      EndHop(HopEnd::Failed);
      break;
  }
  return false;
}

// The socket stays until the loop has returned: it may not be deleted from
// inside its own signals.
void PageRequest::EndHop(HopEnd end) {
  if (end_ != HopEnd::Pending) return;
  end_ = end;
  if (end != HopEnd::Redirect) deadline_.stop();  // a finished request cannot time out
  loop_.quit();
}

}  // namespace

std::optional<std::u16string> FetchPageText(QNetworkAccessManager& network, std::string_view url,
                                            std::chrono::milliseconds timeout) {
  const QUrl address(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())),
                     QUrl::StrictMode);
  if (!address.isValid() || !IsWebScheme(address) || address.host().isEmpty()) return std::nullopt;
  UseSystemProxySettingsOnce();
  PageRequest request(network, timeout);
  return request.Fetch(address);
}

}  // namespace tamrel::linux_host
