// tarnwick-bench-bare [text]: a bare Qt Widgets window of the main window's size, ended once
// it is painted, built as the program is. It is the floor that tarnwick-bench start is
// compared with; with "text" the window holds one line of text, and so loads the fonts as
// any window with text does.

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

#include "first_paint.h"

int main(int argc, char** argv) {
  const bool withText = argc > 1 && std::strcmp(argv[argc - 1], "text") == 0;
  if (withText) --argc;
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare"));
  window.resize(464, 199);
  if (withText) (new QLabel(QStringLiteral("Tarnwick"), &window))->move(8, 8);
  return bench::runUntilFirstPaint([&window] { window.show(); });
}
