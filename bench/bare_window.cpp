// tarnwick-bench-bare: a bare Qt Widgets window of the main window's size, ended once it is
// painted, built as the program is. It is the floor that tarnwick-bench start is compared
// with.

#include <QApplication>
#include <QWidget>

#include "first_paint.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare"));
  window.resize(464, 199);
  return bench::runUntilFirstPaint([&window] { window.show(); });
}
