/*
 * Keeps the window thread handling events while it waits, for at most the time given. The
 * installed pump serves through one EventWait with input held, and a wake from another thread sets
 * a flag that ends the wait and is used up by it.
 */
#include "platform/toolkit/WindowWaits.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <optional>
#include <thread>

#include "platform/files/OffThread.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

class CloseRefuser : public QObject {
 protected:
  bool eventFilter(QObject* /*receiver*/, QEvent* event) override {
    // A close() called by the program is not spontaneous and still goes through.
    return event->type() == QEvent::Close && event->spontaneous();
  }
};

class PaintingPump : public WaitPump {
 public:
  bool serve(std::chrono::milliseconds most) override {
    events_.serve(most, EventWait::Input::Held);
    return true;
  }
  void wake() override { events_.wake(); }

 private:
  EventWait events_;
};

}  // namespace

void EventWait::serve(std::chrono::milliseconds most, Input input) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) {
    const Clock::time_point end = Clock::now() + most;
    while (!woken_.exchange(false) && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return;
  }
  // Stored before the flag is read: a wake that still finds no dispatcher has already set woken_,
  // so the loop below ends without waiting.
  dispatcher_ = QAbstractEventDispatcher::instance();
  std::optional<CloseRefuser> refuser;
  QEventLoop::ProcessEventsFlags flags = QEventLoop::WaitForMoreEvents;
  if (input == Input::Held) {
    refuser.emplace();
    application->installEventFilter(&*refuser);
    flags |= QEventLoop::ExcludeUserInputEvents;
  }
  // Its event ends the wait in time when nothing else comes.
  QTimer timeUp;
  timeUp.setSingleShot(true);
  timeUp.setTimerType(Qt::PreciseTimer);
  timeUp.start(most);
  while (!woken_.exchange(false) && timeUp.isActive()) QCoreApplication::processEvents(flags);
  if (refuser) application->removeEventFilter(&*refuser);
}

void EventWait::wake() {
  woken_ = true;
  if (QAbstractEventDispatcher* dispatcher = dispatcher_.load()) dispatcher->wakeUp();
}

void paintWindowsInWaits() {
  // The pump is built first and so destroyed last, which keeps it alive as long as its
  // installation.
  static PaintingPump pump;
  static const ScopedWaitPump installed(pump);
  (void)installed;
}

}  // namespace platform
