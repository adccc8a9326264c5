// One synchronous GET over Qt Network, waited for in a local event loop.
#include "host/linux/page_fetch.h"

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "host/linux/page_decode.h"

namespace tamrel::linux_host {
namespace {

// Keeps Qt from buffering more than this ahead of our reads, so the cap
// check sees the body as it comes.
constexpr qint64 kReadBufferSize = 64 * 1024;

void UseSystemProxySettingsOnce() {
  static const bool applied = [] {
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    return true;
  }();
  (void)applied;
}

bool IsWebScheme(const QUrl& url) {
  return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

QNetworkRequest MakeRequest(const QUrl& url) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setRawHeader("Cache-Control", "no-cache");
  request.setRawHeader("Pragma", "no-cache");
  // Qt follows redirects only to http and https, and under this policy
  // never from https down to http; anything else ends the reply in an
  // error. (Qt 6.4's user-verified policy, tried first, ends the reply
  // after the second hop with no page and no error.)
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  return request;
}

// Whatever path the request ends on, the reply goes with it; a running
// one is aborted first. Called outside the reply's own signals, so a
// plain delete is safe.
struct ReplyDeleter {
  void operator()(QNetworkReply* reply) const {
    reply->abort();
    delete reply;
  }
};

// One GET in flight: owns its reply, its deadline and its loop.
class PageRequest {
 public:
  PageRequest(QNetworkAccessManager& network, const QUrl& url, std::chrono::milliseconds timeout);
  PageRequest(const PageRequest&) = delete;
  PageRequest& operator=(const PageRequest&) = delete;
  ~PageRequest();

  // Waits for the end of the request; the body's text on success.
  std::optional<std::u16string> Wait();

 private:
  void ReadAvailable();
  void OnFinished();
  void Fail();
  bool Succeeded() const;

  QEventLoop loop_;
  QTimer deadline_;
  QByteArray body_;
  bool failed_ = false;
  std::unique_ptr<QNetworkReply, ReplyDeleter> reply_;  // last: goes first
};

PageRequest::PageRequest(QNetworkAccessManager& network, const QUrl& url,
                         std::chrono::milliseconds timeout) {
  deadline_.setSingleShot(true);
  deadline_.setTimerType(Qt::PreciseTimer);  // a coarse one may run 5% over the bound
  QObject::connect(&deadline_, &QTimer::timeout, &loop_, [this] { Fail(); });
  deadline_.start(timeout);  // before the GET, so connecting counts too
  reply_.reset(network.get(MakeRequest(url)));
  reply_->setReadBufferSize(kReadBufferSize);
  QNetworkReply* reply = reply_.get();
  QObject::connect(reply, &QNetworkReply::readyRead, &loop_, [this] { ReadAvailable(); });
  QObject::connect(reply, &QNetworkReply::finished, &loop_, [this] { OnFinished(); });
}

PageRequest::~PageRequest() {
  // No handler of ours may run from the abort that deletion may bring.
  QObject::disconnect(reply_.get(), nullptr, &loop_, nullptr);
}

std::optional<std::u16string> PageRequest::Wait() {
  if (!reply_->isFinished()) loop_.exec();
  // The loop also ends early when the application quits; and a reply
  // found finished before the loop ran has not had its last read.
  deadline_.stop();
  ReadAvailable();
  if (!Succeeded()) return std::nullopt;
  const QByteArray contentType = reply_->rawHeader("Content-Type");
  return DecodePageBody(std::string_view(body_.constData(), static_cast<std::size_t>(body_.size())),
                        std::string_view(contentType.constData(),
                                         static_cast<std::size_t>(contentType.size())));
}

void PageRequest::ReadAvailable() {
  if (failed_) return;
  // Reading at most one byte past the cap keeps memory bounded whatever
  // the server sends, and that one byte is enough to know the body is over.
  const qint64 room = kBodyCap + 1 - body_.size();
  body_.append(reply_->read(room));
  if (body_.size() > kBodyCap) Fail();
}

void PageRequest::OnFinished() {
  deadline_.stop();  // a finished request cannot time out any more
  loop_.quit();
}

void PageRequest::Fail() {
  failed_ = true;
  reply_->abort();  // ends in finished, which leaves the loop
  loop_.quit();
}

bool PageRequest::Succeeded() const {
  if (failed_ || !reply_->isFinished() || reply_->error() != QNetworkReply::NoError) return false;
  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  return status >= 200 && status <= 299 && body_.size() <= kBodyCap;
}

}  // namespace

std::optional<std::u16string> FetchPageText(QNetworkAccessManager& network, std::string_view url,
                                            std::chrono::milliseconds timeout) {
  const QUrl address(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())),
                     QUrl::StrictMode);
  if (!address.isValid() || !IsWebScheme(address) || address.host().isEmpty()) return std::nullopt;
  UseSystemProxySettingsOnce();
  PageRequest request(network, address, timeout);
  return request.Wait();
}

}  // namespace tamrel::linux_host
