// The least a Qt Widgets program does to do the panel's job, for
// tools/bench.sh to measure the panel beside: a frameless window with two
// labels, and once a second a GET of the time page over a QTcpSocket whose
// answer the first label shows, the computer's time in the second. It never
// sets the clock, so it costs what the job costs at the toolkit's floor.
//   job_floor URL
#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QLabel>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {

// The first run of digits after `key` in `page`, or "?".
QString NumberAfter(const QByteArray& page, const char* key, qsizetype& from) {
  qsizetype at = page.indexOf(key, from);
  if (at < 0) return QStringLiteral("?");
  at += static_cast<qsizetype>(qstrlen(key));
  while (at < page.size() && (page[at] < '0' || page[at] > '9')) ++at;
  const qsizetype start = at;
  while (at < page.size() && page[at] >= '0' && page[at] <= '9') ++at;
  from = at;
  return QString::fromLatin1(page.mid(start, at - start));
}

// The page's date and time as the panel writes them; the page's own
// characters are GBK, so only its digits are read.
QString PageLine(const QByteArray& page) {
  qsizetype at = 0;
  const QString hours = NumberAfter(page, "hrs", at);
  const QString minutes = NumberAfter(page, "min", at);
  const QString seconds = NumberAfter(page, "sec", at);
  const QString year = NumberAfter(page, "<p>", at);
  const QString month = NumberAfter(page, "", at);
  const QString day = NumberAfter(page, "", at);
  return QStringLiteral("%1年%2月%3日 %4时%5分%6秒").arg(year, month, day, hours, minutes, seconds);
}

class Floor : public QWidget {
 public:
  explicit Floor(const QUrl& url) : url_(url) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(&network_);
    layout->addWidget(&computer_);
    network_.setText(QStringLiteral("正在与网络服务器校准时间..."));
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Fetch(); });
    QObject::connect(&socket_, &QTcpSocket::connected, this, [this] { SendRequest(); });
    QObject::connect(&socket_, &QTcpSocket::readyRead, this,
                     [this] { page_ += socket_.readAll(); });
    QObject::connect(&socket_, &QTcpSocket::disconnected, this, [this] { Show(); });
    timer_.start(1000);
  }

 private:
  void Fetch() {
    socket_.abort();
    page_.clear();
    socket_.connectToHost(url_.host(), static_cast<quint16>(url_.port(80)));
  }

  void SendRequest() {
    socket_.write("GET " + url_.path(QUrl::FullyEncoded).toLatin1() +
                  " HTTP/1.1\r\nHost: " + url_.host().toLatin1() + "\r\nConnection: close\r\n\r\n");
  }

  void Show() {
    network_.setText(PageLine(page_));
    computer_.setText(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy年MM月dd日 HH时mm分ss秒")));
  }

  QUrl url_;
  QLabel network_;
  QLabel computer_;
  QTimer timer_;
  QTcpSocket socket_;
  QByteArray page_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: job_floor URL\n");
    return 2;
  }
  Floor floor(QUrl(QString::fromLocal8Bit(argv[1])));
  floor.show();
  return QApplication::exec();
}
