#include "platform/toolkit/WindowWaits.h"

#include <QCoreApplication>
#include <QEvent>

#include "platform/files/OffThread.h"

namespace platform {
namespace {

class CloseRefuser : public QObject {
 protected:
  bool eventFilter(QObject* /*receiver*/, QEvent* event) override {
    return event->type() == QEvent::Close && event->spontaneous();
  }
};

class PaintingPump : public WaitPump {
 public:
  bool serve() override {
    paintWhileWaiting();
    return true;
  }
};

}  // namespace

void paintWhileWaiting() {
  if (!QCoreApplication::instance()) return;
  CloseRefuser refuser;
  QCoreApplication::instance()->installEventFilter(&refuser);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  QCoreApplication::instance()->removeEventFilter(&refuser);
}

void paintWindowsInWaits() {
  static PaintingPump pump;
  static const ScopedWaitPump installed(pump);
  (void)installed;
}

}  // namespace platform
