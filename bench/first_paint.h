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
// screen, without the teardown. The end is posted ahead of all other work, so that what the
// paint lets go on (the rest of a large start directory's read, which on one processor may
// otherwise take its turn first) is not counted.
class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Paint && receiver->isWidgetType() &&
        static_cast<QWidget*>(receiver)->isWindow())
      QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
    return false;
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    std::fflush(stdout);
    std::_Exit(0);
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
