#include "platform/toolkit/DriveList.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

#include "platform/toolkit/NameListModel.h"
#include "platform/toolkit/OwnAccessible.h"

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
// its value and as its text, which is what a screen reader reads out of a combo box.
class DriveComboAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit DriveComboAccessible(QComboBox* combo)
      : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return drive();
    return QAccessibleWidget::text(t);
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override {
    return drive().mid(start, end < 0 ? -1 : end - start);
  }
  int characterCount() const override { return static_cast<int>(drive().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = *end = 0;
    return {};
  }

 private:
  QString drive() const { return static_cast<QComboBox*>(widget())->currentText(); }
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
  useOwnAccessible<DriveComboAccessible>(combo);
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
