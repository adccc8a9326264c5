// GoogleTest's main with a QApplication on Qt's offscreen platform around
// it, for tests of the panel's widgets: no window system, and deterministic
// metrics, since the offscreen screen is 96 dpi.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests fork; the application's threads must not be copied mid-call.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
