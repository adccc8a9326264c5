// FetchPageText over https against a TLS server on loopback, served from
// this thread's event loop (which the fetch's local loop keeps running):
// trusted pages come back, untrusted ones do not, and redirects never step
// down from https to http.
#include <gtest/gtest.h>

#include <QHash>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QUrl>
#include <chrono>
#include <map>
#include <string>

#include "host/linux/page_fetch.h"
#include "support/process_probe.h"
#include "tests/linux/support/loopback_http_server.h"
#include "tests/linux/support/loopback_tls_identity.h"

namespace tamrel::linux_host {
namespace {

using namespace std::chrono_literals;
using testing::HttpResponse;
using testing::LoopbackHttpServer;
using testing::RedirectResponse;
using testing::Reply;

constexpr auto kGenerous = 10s;
// Shorter than kGenerous, so a refusal that came only from the 10 s time-out would fail the check
// in Fetch.
constexpr auto kHangBound = 8s;

// The same certificate is what the server presents and what TrustLoopbackCertificate adds as an
// authority.
QSslCertificate LoopbackCertificate() {
  return QSslCertificate(QByteArray(testing::kLoopbackCertificatePem), QSsl::Pem);
}

// Answers each request by its path with fixed bytes, then closes.
class LoopbackTlsServer {
 public:
  LoopbackTlsServer() {
    // A copy taken at construction: later changes to the default configuration affect what clients
    // trust, not this server.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(LoopbackCertificate());
    config.setPrivateKey(QSslKey(QByteArray(testing::kLoopbackKeyPem), QSsl::Rsa));
    server_.setSslConfiguration(config);
    server_.listen(QHostAddress::LocalHost);
    // This signal comes once a connection is queued, which for a TLS server is after its
    // handshake. A client that rejects the certificate during the handshake therefore never
    // reaches Serve, and Requests() stays at 0.
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_,
                     [this] { Accept(); });
  }

  std::string Url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(server_.serverPort()) + std::string(path);
  }
  void Handle(const std::string& path, std::string response) {
    responses_[path] = std::move(response);
  }
  int Requests() const { return requests_; }

 private:
  void Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
      // Data may already have been received before readyRead was connected, and no new signal
      // would announce it, so the socket is read once straight away.
      Serve(socket);
    }
  }

  void Serve(QTcpSocket* socket) {
    // Creates an empty entry on the first call and extends it on later ones, so each connection
    // gathers its own head. The reference is used only until the entry is removed at the end.
    QByteArray& head = heads_[socket];
    head += socket->readAll();
    if (!head.contains("\r\n\r\n")) return;
    ++requests_;
    // "GET /page HTTP/1.1" gives "/page". With no second word, value() yields an empty path, which
    // gets the 404 unless a response is registered for it.
    const std::string path = head.split(' ').value(1).toStdString();
    const auto found = responses_.find(path);
    socket->write(found != responses_.end()
                      ? QByteArray::fromStdString(found->second)
                      : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
    // Closes only after the bytes just written have gone out.
    socket->disconnectFromHost();
    heads_.remove(socket);
  }

  QSslServer server_;
  std::map<std::string, std::string> responses_;
  QHash<QTcpSocket*, QByteArray> heads_;
  int requests_ = 0;
};

class PageFetchTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
    // The default configuration is shared by the whole process, so it is saved here before a test
    // changes it.
    original_ = QSslConfiguration::defaultConfiguration();
  }
  void TearDown() override {
    // TearDown also runs after a skip, when original_ was never filled in; the same condition
    // keeps that empty value from being installed.
    if (QSslSocket::supportsSsl()) QSslConfiguration::setDefaultConfiguration(original_);
    EXPECT_EQ(testing::OutgoingTcpSocketCount(), 0u);
  }

  // FetchPageText takes no TLS settings, so trust is changed through the process-wide default. It
  // holds for the rest of the test, until TearDown restores the saved one.
  static void TrustLoopbackCertificate() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(LoopbackCertificate());
    QSslConfiguration::setDefaultConfiguration(config);
  }

  // The time limit applies to successes and failures alike. The call must run this thread's event
  // loop, or tls_ could not answer.
  std::optional<std::u16string> Fetch(const std::string& url) {
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::u16string> text = FetchPageText(proxies_, url, kGenerous);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBound);
    return text;
  }

  QSslConfiguration original_;
  LoopbackTlsServer tls_;
  LoopbackHttpServer plain_;
  ProxySource proxies_ = SystemProxies();
};

TEST_F(PageFetchTlsTest, TrustedPageComesBackAndUntrustedOneDoesNot) {
  tls_.Handle("/stime.asp", HttpResponse(200, "secure page"));
  // The untrusted case has to come first, as trust is not withdrawn within a test. Zero requests
  // shows that the fetch gave up before sending its GET, not merely that it discarded the page.
  EXPECT_EQ(Fetch(tls_.Url("/stime.asp")), std::nullopt);
  EXPECT_EQ(tls_.Requests(), 0);
  TrustLoopbackCertificate();
  EXPECT_EQ(Fetch(tls_.Url("/stime.asp")), u"secure page");
}

TEST_F(PageFetchTlsTest, RedirectsGoUpToHttpsButNeverDown) {
  TrustLoopbackCertificate();
  tls_.Handle("/page", HttpResponse(200, "secure page"));
  // A relative location, which resolves against the https address and so stays on https.
  tls_.Handle("/moved", RedirectResponse(302, "/page"));
  tls_.Handle("/down", RedirectResponse(302, plain_.Url("/page")));
  plain_.Handle("/page", Reply(HttpResponse(200, "plain page")));
  plain_.Handle("/up", Reply(RedirectResponse(301, tls_.Url("/page"))));

  EXPECT_EQ(Fetch(tls_.Url("/moved")), u"secure page");
  EXPECT_EQ(Fetch(plain_.Url("/up")), u"secure page");
  EXPECT_EQ(Fetch(tls_.Url("/down")), std::nullopt);
  // The plain server does have a /page to give, so a null result alone would not prove much;
  // seeing only /up there shows that the downgrade was never even requested.
  for (const auto& request : plain_.Requests()) EXPECT_EQ(request.target, "/up");
}

// The connection is made to whichever of the name's addresses answers
// first, but the certificate must name the host of the address asked for:
// this one names 127.0.0.1, never localhost.
TEST_F(PageFetchTlsTest, CertificateIsCheckedAgainstTheNameNotTheAddressReached) {
  TrustLoopbackCertificate();
  tls_.Handle("/stime.asp", HttpResponse(200, "secure page"));
  QUrl byName(QString::fromStdString(tls_.Url("/stime.asp")));
  // Changes the host alone; scheme, port and path still lead to the same server.
  byName.setHost(QStringLiteral("localhost"));
  EXPECT_EQ(Fetch(byName.toString().toStdString()), std::nullopt);
  EXPECT_EQ(tls_.Requests(), 0);
  // The same server and trust succeed by address, which leaves the name as the reason for the
  // failure above.
  EXPECT_EQ(Fetch(tls_.Url("/stime.asp")), u"secure page");
}

}  // namespace
}  // namespace tamrel::linux_host
