// GoogleTest's main with a QCoreApplication around it, for tests of code
// that needs Qt's event loop (timers, network replies). No window system.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
