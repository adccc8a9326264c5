// GoogleTest's main with a QCoreApplication around it, for tests of code
// that needs Qt's event loop (timers, network replies). No window system.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
