#include "support/ChooserSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace testing_support {

QWidget* controlOf(const platform::Window& window, const char* name) {
  return window.widget()->findChild<QWidget*>(QString::fromLatin1(name));
}

namespace {

// The main window takes no clicks for the double-click interval after a chooser over it
// closed; a user's next click comes later, and so does the next click of a test.
QElapsedTimer sinceChooserClosed;

void waitForClicksToBeTaken() {
  if (!sinceChooserClosed.isValid()) return;
  const qint64 left = QApplication::doubleClickInterval() + 20 - sinceChooserClosed.elapsed();
  if (left > 0) QTest::qWait(static_cast<int>(left));
}

}  // namespace

bool clickWithChooserShown(TestProgram& test, const char* buttonName,
                           const std::function<void(chooser::FrmNavigate&)>& whileShown) {
  waitForClicksToBeTaken();
  bool shown = false;
  // A local timer, so a step never fires later in another test when no modal show ran.
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    chooser::FrmNavigate* navigate = test.navigate();
    // The click may still be on its way; look again on the next round of events.
    if (!navigate || !navigate->window.widget()->isVisible()) return timer.start(0);
    shown = true;
    whileShown(*navigate);
    if (test.navigate()) test.program().unloadNavigate();
  });
  timer.start(0);
  QTest::mouseClick(controlOf(test.main().window, buttonName), Qt::LeftButton);
  if (shown) sinceChooserClosed.start();
  return shown;
}

std::vector<Text> pendingNames(const chooser::FrmNavigate& navigate) {
  std::vector<Text> names;
  for (int index = 0; index < navigate.List1.entryCount(); ++index)
    names.push_back(navigate.List1.entryText(index));
  return names;
}

std::vector<Text> mainFileNames(TestProgram& test) {
  std::vector<Text> names;
  for (int index = 0; index < test.main().File1.entryCount(); ++index)
    names.push_back(test.main().File1.entryText(index));
  return names;
}

}  // namespace testing_support
