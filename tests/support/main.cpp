#include <gmock/gmock.h>

#include <QApplication>
#include <cstdlib>

// Real widgets on the offscreen platform: one application object for the whole run.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleMock(&argc, argv);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  return RUN_ALL_TESTS();
}
