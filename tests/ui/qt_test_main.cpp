// A GoogleTest main for tests that need a QApplication. The tests run offscreen on a screen
// of 1920 x 1080 pixels unless the caller chose a platform, and they also do so while the
// build lists them.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty() || platform == "offscreen") {
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + TARNEL_TEST_SCREEN);
  }
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
