#include "support/ChooserSession.h"

#include <QTest>
#include <QTimer>
#include <QWidget>

namespace testing_support {

QWidget* controlOf(const platform::Window& window, const char* name) {
  return window.widget()->findChild<QWidget*>(QString::fromLatin1(name));
}

bool clickWithChooserShown(TestProgram& test, const char* buttonName,
                           const std::function<void(chooser::FrmNavigate&)>& whileShown) {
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
