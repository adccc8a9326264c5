// FetchPageText to names whose first address drops every packet, refuses,
// or answers: run by tests/harness/dark_routes.py, whose private network
// gives those names. Each must read the page long before the time-out.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <cstdio>
#include <string>

#include "host/linux/page_fetch.h"
#include "support/process_probe.h"
#include "tests/host/dark_names.h"

namespace tamrel::linux_host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Only catches the fetch hanging on the dropped address; the figure
// printed is the measure.
constexpr auto kHangBound = 5s;
// Set well above kHangBound, so a fetch that ends only by running out its time-out breaks the 5 s
// bound too.
constexpr auto kGenerous = 20s;

// Answers each connection with one page once its request head is in; on
// this thread, so the fetch's own event loop serves it.
class PageServer {
 public:
  // Port 0 takes any free port, so several servers can run side by side. A constructor cannot make
  // a fatal assertion, so the outcome of listening is kept for the tests to check before they use
  // Port().
  explicit PageServer(const QHostAddress& address) {
    listening_ = server_.listen(address, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { Accept(); });
  }
  bool Listening() const { return listening_; }
  quint16 Port() const { return server_.serverPort(); }
  int Served() const { return served_; }

 private:
  void Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // A head may arrive in several reads, so bytes gather until the blank line that ends it.
        // The buffer belongs to the server, not the socket: this relies on requests coming one at
        // a time, and on clearing it before the next.
        head_ += socket->readAll();
        if (!head_.contains("\r\n\r\n")) return;
        head_.clear();
        // Counts complete request heads, not connections: an attempt that connects and is dropped
        // before sending anything leaves this unchanged.
        ++served_;
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\npage");
        socket->disconnectFromHost();
      });
      // The socket is still emitting this signal when the slot runs, so deletion has to wait for
      // the event loop.
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  QTcpServer server_;
  bool listening_ = false;
  QByteArray head_;
  int served_ = 0;
};

std::string Text(const QHostAddress& address) { return address.toString().toStdString(); }

class PageFetchRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Outside the private network this lookup comes back empty and the test body is skipped;
    // TearDown still runs.
    if (QHostInfo::fromName(QStringLiteral("v6-dropped.test")).addresses().isEmpty())
      GTEST_SKIP() << "needs the private network of tests/harness/dark_routes.py";
  }
  void TearDown() override { EXPECT_EQ(testing::OutgoingTcpSocketCount(), 0u); }

  // The resolver's answer, as the race will see it.
  static void ExpectAddresses(const char* name, const std::vector<std::string>& expected) {
    // Order is part of the comparison, because which address comes first is what the tests are
    // about. A mismatch is fatal but returns only from this helper, not from the calling test.
    std::vector<std::string> got;
    for (const QHostAddress& address : QHostInfo::fromName(QString::fromLatin1(name)).addresses())
      got.push_back(Text(address));
    ASSERT_EQ(got, expected) << name;
  }

  ProxySource proxies_ = SystemProxies();
};

TEST_F(PageFetchRaceTest, ANameIsReachedWhateverItsFirstAddressDoes) {
  for (const testing::DarkName& row : testing::kReachableDarkNames) {
    SCOPED_TRACE(row.name);
    ExpectAddresses(row.name, row.addresses);
    // Listens on the live family's loopback address alone, so no attempt over the other family can
    // fetch the page from this server.
    PageServer server(QHostAddress(row.live == testing::Family::V4 ? QHostAddress::LocalHost
                                                                   : QHostAddress::LocalHostIPv6));
    ASSERT_TRUE(server.Listening());
    const std::string url =
        std::string("http://") + row.name + ":" + std::to_string(server.Port()) + "/stime.asp";
    const auto start = Clock::now();
    EXPECT_EQ(FetchPageText(proxies_, url, kGenerous), u"page");
    const auto took = Clock::now() - start;
    std::printf("[  MEASURE ] %s (first %s): page in %lld ms\n", row.name,
                row.addresses.front().c_str(),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, kHangBound);
    // Exactly one request: racing several addresses must not send the GET more than once.
    EXPECT_EQ(server.Served(), 1);
  }
}

// The lower bound shows that the fetch really waited, rather than failing early on something like
// a lookup error; 650 ms leaves 50 ms of slack for a timer firing slightly early. No server is
// needed, since nothing is expected to connect.
TEST_F(PageFetchRaceTest, EveryAddressDroppedFailsAtTheTimeOut) {
  ExpectAddresses(testing::kAllDroppedName, testing::kAllDroppedAddresses);
  const auto start = Clock::now();
  EXPECT_EQ(FetchPageText(proxies_, "http://all-dropped.test/stime.asp", 700ms), std::nullopt);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 650ms);
  EXPECT_LT(took, kHangBound);
}

// Here the name with the dropped address is the proxy's, so the race has to happen on the way to
// the proxy. PageServer answers whatever target it is asked for, so time.example itself never has
// to exist.
TEST_F(PageFetchRaceTest, AnHttpProxysAddressesAreRacedToo) {
  PageServer proxy{QHostAddress(QHostAddress::LocalHost)};
  ASSERT_TRUE(proxy.Listening());
  const QNetworkProxy through(QNetworkProxy::HttpProxy, QStringLiteral("v6-dropped.test"),
                              proxy.Port());
  proxies_ = [through](const QUrl&) { return QList<QNetworkProxy>{through}; };
  const auto start = Clock::now();
  EXPECT_EQ(FetchPageText(proxies_, "http://time.example/stime.asp", kGenerous), u"page");
  EXPECT_LT(Clock::now() - start, kHangBound);
  EXPECT_EQ(proxy.Served(), 1);
}

TEST_F(PageFetchRaceTest, LosingAttemptsLeaveNothingOpen) {
  PageServer v4{QHostAddress(QHostAddress::LocalHost)};
  PageServer v6{QHostAddress(QHostAddress::LocalHostIPv6)};
  ASSERT_TRUE(v4.Listening() && v6.Listening());
  auto url = [](const char* name, quint16 port) {
    return std::string("http://") + name + ":" + std::to_string(port) + "/";
  };
  // A first fetch opens whatever stays open for the life of the process, so that the baseline
  // below already includes it.
  ASSERT_TRUE(FetchPageText(proxies_, url("v6-dropped.test", v4.Port()), kGenerous));
  const std::size_t filesBefore = testing::OpenFileCount();
  for (int pass = 0; pass < 8; ++pass) {
    // Each leaves an attempt to a dropped address still waiting when it wins.
    EXPECT_TRUE(FetchPageText(proxies_, url("v6-dropped.test", v4.Port()), kGenerous));
    EXPECT_TRUE(FetchPageText(proxies_, url("v4-dropped.test", v6.Port()), kGenerous));
    EXPECT_TRUE(FetchPageText(proxies_, url("v6-refused.test", v4.Port()), kGenerous));
    // The losing side of the time-out path: no attempt wins, so the time-out itself has to close
    // them all.
    EXPECT_FALSE(FetchPageText(proxies_, url("all-dropped.test", 80), 300ms));
    ASSERT_EQ(testing::OutgoingTcpSocketCount(), 0u) << "pass " << pass;
  }
  // One descriptor of slack is allowed. A leak of just one per pass would add 8 and still be
  // caught.
  EXPECT_LE(testing::OpenFileCount(), filesBefore + 1);
}

}  // namespace
}  // namespace tamrel::linux_host
