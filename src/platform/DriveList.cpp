#include "platform/DriveList.h"

#include <QComboBox>

#include "platform/NameListModel.h"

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

}  // namespace

DriveList::DriveList(Window& window, const char* name, TwipsRect rect, DriveSource& drives)
    : drives_(drives) {
  auto* combo = new DriveCombo(windowWidget(window), *this);
  attach(combo, name, "Drives", rect);
  const auto all = drives_.drives();
  if (const auto holder = driveHolding(all, workingDirectory())) current_ = holder->text;
  reload();
  QObject::connect(combo, &QComboBox::activated, combo, [this](int index) { pick(index); });
}

void DriveList::reload() {
  auto* combo = static_cast<QComboBox*>(widget());
  const QSignalBlocker blocker(combo);
  combo->clear();
  int currentIndex = -1;
  for (const Drive& drive : drives_.drives()) {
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
