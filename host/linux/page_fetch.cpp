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

#include "host/content_decoder.h"
#include "host/http_response_parser.h"
#include "host/linux/connection_race.h"
#include "host/linux/page_decode.h"

namespace tamrel::linux_host {
namespace {

// The most taken from the socket at once, and the most Qt may buffer ahead
// of us: each read returns to the event loop, so keys and paints go on.
constexpr qint64 kReadChunk = 64 * 1024;

// FetchPolicy's bounds on what is taken off the wire.
ResponseLimits FetchLimits() {
  ResponseLimits limits;
  limits.maxHeadBytes = FetchPolicy::kHeadCap;
  limits.maxBodyBytes = FetchPolicy::kWireBodyCap;
  return limits;
}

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

// Host field: the name as sent on the wire, with the port when not the usual.
QByteArray HostField(const QUrl& url) {
  QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
  if (host.contains(':')) host = '[' + host + ']';
  if (url.port() != -1 && url.port() != (IsHttps(url) ? 443 : 80))
    host += ':' + QByteArray::number(url.port());
  return host;
}

bool IsSafeOnTheWire(const QByteArray& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
  }
  return !text.isEmpty();
}

// The whole request, or empty when the address would not go on the wire as is.
QByteArray RequestFor(QUrl url, const Route& route) {
  if (url.path().isEmpty()) url.setPath(QStringLiteral("/"));
  const QByteArray target =
      route.toHttpProxy
          ? url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment)
          : url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  const QByteArray host = HostField(url);
  if (!IsSafeOnTheWire(target) || !IsSafeOnTheWire(host)) return {};
  QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                       "\r\nUser-Agent: Tamrel/1.00\r\nAccept: */*\r\n"
                       "Accept-Encoding: gzip, deflate\r\n"
                       "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
  if (!route.proxyCredentials.isEmpty())
    request += "Proxy-Authorization: Basic " + route.proxyCredentials + "\r\n";
  return request + "Connection: close\r\n\r\n";
}

// Where a redirect leads, resolved by Qt, when FetchPolicy lets it be
// followed after `followed` others.
std::optional<QUrl> RedirectTarget(const QUrl& from, const ResponseHead& head, int followed) {
  const std::optional<std::string_view> location = head.Field("location");
  if (!location || location->empty()) return std::nullopt;
  const QString text =
      QString::fromUtf8(location->data(), static_cast<qsizetype>(location->size()));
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
  bool OnParsed(HttpResponseParser::Progress progress);
  bool OnHead(const ResponseHead& head);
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
  HttpResponseParser parser_;
  bool headSeen_ = false;
  std::optional<ContentDecoder> decoder_;
  std::string body_;
  std::string contentType_;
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
    if (end == HopEnd::Page) return DecodePageBody(body_, contentType_);
    if (end != HopEnd::Redirect) return std::nullopt;
    url = next_;
  }
}

PageRequest::HopEnd PageRequest::RunHop(const QUrl& url) {
  url_ = url;
  end_ = HopEnd::Pending;
  parser_ = HttpResponseParser(FetchLimits());
  headSeen_ = false;
  decoder_.reset();
  body_.clear();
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
    if (!OnParsed(parser_.Feed(View(chunk)))) return;
  }
}

// The server closed its side: what it sent must be whole by now.
void PageRequest::OnConnectionEnded() {
  OnReadyRead();
  if (end_ == HopEnd::Pending) OnParsed(parser_.Close());
}

void PageRequest::OnError(QAbstractSocket::SocketError error) {
  if (error == QAbstractSocket::RemoteHostClosedError) {
    OnConnectionEnded();
  } else {
    EndHop(HopEnd::Failed);
  }
}

// Hands on what the parser has framed; false once the hop is over.
bool PageRequest::OnParsed(HttpResponseParser::Progress progress) {
  if (!headSeen_) {
    if (!parser_.Head()) {
      if (progress == HttpResponseParser::Progress::NeedMore) return true;
      EndHop(HopEnd::Failed);
      return false;
    }
    headSeen_ = true;
    if (!OnHead(*parser_.Head())) return false;
  }
  if (progress == HttpResponseParser::Progress::Failed ||
      !decoder_->Append(parser_.TakeBody(), body_, FetchPolicy::kBodyCap)) {
    EndHop(HopEnd::Failed);
    return false;
  }
  if (progress == HttpResponseParser::Progress::NeedMore) return true;
  EndHop(decoder_->Finish() ? HopEnd::Page : HopEnd::Failed);
  return false;
}

// Decides on the status alone: a page to read, a hop to follow, or a failure.
bool PageRequest::OnHead(const ResponseHead& head) {
  const FetchPolicy::Answer answer = FetchPolicy::ForStatus(head.status);
  if (answer == FetchPolicy::Answer::Page) {
    const std::string encoding = head.JoinedField("content-encoding");
    decoder_ = ContentDecoder::ForEncoding(encoding);
    contentType_ = std::string(head.Field("content-type").value_or(""));
    if (decoder_ && FetchPolicy::MayReadDeclared(head.Field("content-length"), !encoding.empty()))
      return true;
  } else if (answer == FetchPolicy::Answer::Redirect) {
    if (const std::optional<QUrl> next = RedirectTarget(url_, head, redirects_)) {
      next_ = *next;
      EndHop(HopEnd::Redirect);
      return false;
    }
  }
  EndHop(HopEnd::Failed);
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
