// The toolkit's own floor for "exec to a window on screen": the least a Qt
// Widgets program does to show one label, with nothing of Tamrel's. Built
// by tools/bench.sh. With --cjk the label holds the panel's first line, so
// that the font fallback for Chinese text, which any such panel pays, is in
// the floor too.
#include <QApplication>
#include <QLabel>
#include <cstring>

int main(int argc, char* argv[]) {
  const bool cjk = argc > 1 && std::strcmp(argv[1], "--cjk") == 0;
  QApplication app(argc, argv);
  QLabel label(cjk ? QString::fromUtf8("正在与网络服务器校准时间...")
                   : QStringLiteral("2026-12-21 23:59:58"));
  label.show();
  return QApplication::exec();
}
