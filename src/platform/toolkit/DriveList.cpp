#include "platform/toolkit/DriveList.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

#include "platform/toolkit/NameListModel.h"

namespace platform {
namespace {

class DriveCombo : public QComboBox {
 public:
  DriveCombo(QWidget* parent, DriveList& owner) : QComboBox(parent), owner_(owner) {}
  void showPopup() override {
    owner_.reload();
    QComboBox::showPopup();
  }

 private:
  DriveList& owner_;
};

// On Linux Qt names a combo box after its current entry, so a screen reader would speak the
// drive and not the list; this one is named by its accessible name and tells its drive as
// its value.
class DriveComboAccessible : public QAccessibleWidget {
 public:
  explicit DriveComboAccessible(QComboBox* combo)
      : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return static_cast<QComboBox*>(widget())->currentText();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* driveComboAccessible(const QString& /*className*/, QObject* object) {
  if (auto* combo = dynamic_cast<DriveCombo*>(object)) return new DriveComboAccessible(combo);
  return nullptr;
}

void installDriveComboAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(driveComboAccessible);
    return true;
  }();
  (void)installed;
}

}  // namespace

DriveList::DriveList(Window& window, const char* name, TwipsRect rect, DriveSource& drives)
    : drives_(drives) {
  installDriveComboAccessible();
  auto* combo = new DriveCombo(windowWidget(window), *this);
  attach(combo, name, "Drives", rect);
  const auto all = drives_.read();
  if (const auto holder = driveHolding(all, workingDirectory())) current_ = holder->text;
  show(all);
  QObject::connect(combo, &QComboBox::activated, combo, [this](int index) { pick(index); });
}

void DriveList::reload() {
  show(drives_.read());
}

void DriveList::show(const std::vector<Drive>& drives) {
  auto* combo = static_cast<QComboBox*>(widget());
  const QSignalBlocker blocker(combo);
  combo->clear();
  int currentIndex = -1;
  for (const Drive& drive : drives) {
    if (drive.text == current_) currentIndex = combo->count();
    combo->addItem(displayText(drive.text), QByteArray::fromStdString(drive.text));
  }
  // A drive that went away stays shown while it is the current one.
  if (currentIndex < 0 && !current_.empty()) {
    currentIndex = combo->count();
    combo->addItem(displayText(current_), QByteArray::fromStdString(current_));
  }
  combo->setCurrentIndex(currentIndex);
}

void DriveList::pick(int index) {
  auto* combo = static_cast<QComboBox*>(widget());
  if (index < 0 || index >= combo->count()) return;
  const Text picked = combo->itemData(index).toByteArray().toStdString();
  if (combo->currentIndex() != index) {
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
  }
  if (picked == current_) return;
  current_ = picked;
  raiseEvent(onChange_);
}

}  // namespace platform
