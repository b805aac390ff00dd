#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace bench {

// Ends the process once a window has been painted for the first time, also when that paint
// comes while the window thread waits for the lists' read: the time to the window on the
// screen, without the teardown.
class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Paint && receiver->isWidgetType() &&
        static_cast<QWidget*>(receiver)->isWindow())
      QTimer::singleShot(0, [] {
        std::fflush(stdout);
        std::_Exit(0);
      });
    return false;
  }
};

// Shows the window(s) and runs the event loop until the first paint; fails after 10 s.
template <typename Show>
int runUntilFirstPaint(Show&& show) {
  FirstPaint firstPaint;
  qApp->installEventFilter(&firstPaint);
  QTimer::singleShot(10000, qApp, [] { QApplication::exit(1); });
  show();
  return QApplication::exec();
}

}  // namespace bench
