#include "platform/toolkit/DriveList.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <unordered_map>

#include "platform/toolkit/NameListModel.h"
#include "platform/toolkit/OwnAccessible.h"

namespace platform {
namespace {

// The characters of a drive's shown text that give its type, " [exfat]", counted from its end.
constexpr int kTypeLengthRole = Qt::UserRole + 1;

// The entries of the open list, each elided as the closed box elides its drive.
class DriveItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
    // The text margin item views keep on each side.
    const int margin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, option) + 1);
    int room = option->rect.width() - margin;
    if (option->features & QStyleOptionViewItem::HasDecoration)
      room -= option->decorationSize.width() + margin / 2;
    option->text = elidedDriveText(option->fontMetrics, option->text,
                                   index.data(kTypeLengthRole).toInt(), room);
  }
};

class DriveCombo : public QComboBox {
 public:
  DriveCombo(QWidget* parent, DriveList& owner) : QComboBox(parent), owner_(owner) {}
  void showPopup() override {
    owner_.reload();
    // Setting the delegate makes the open list, its view and its frame, which a start need
    // not pay for: it is made as it first opens, and every opening comes here.
    if (!openListMade_) setItemDelegate(new DriveItemDelegate(this));
    openListMade_ = true;
    QComboBox::showPopup();
  }

 protected:
  // Draws the box as QComboBox does, with the drive's text elided to the room it has.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = elidedDriveText(fontMetrics(), option.currentText,
                                         currentData(kTypeLengthRole).toInt(), field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }

 private:
  DriveList& owner_;
  bool openListMade_ = false;
};

// A drive of the list as a screen reader finds it: one of the combo box's entries.
class DriveEntryAccessible : public QAccessibleInterface {
 public:
  DriveEntryAccessible(QComboBox* combo, int row) : combo_(combo), row_(row) {}

  bool isValid() const override { return combo_ && row_ < combo_->count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return combo_ ? combo_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return combo_ ? QAccessible::queryAccessibleInterface(combo_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    return isValid() && t == QAccessible::Name ? combo_->itemText(row_) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QRect rect() const override {
    return combo_ ? QRect(combo_->mapToGlobal(QPoint(0, 0)), combo_->size()) : QRect();
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    state.selectable = true;
    state.focusable = true;
    state.selected = combo_->currentIndex() == row_;
    state.focused = state.selected && combo_->hasFocus();
    if (!state.selected) state.invisible = true;
    return state;
  }

 private:
  QPointer<QComboBox> combo_;
  int row_;
};

// On Linux Qt names a combo box after its current entry, so a screen reader would speak the
// drive and not the list; this one is named by its accessible name and tells its drive as
// its value and as its text, which is what a screen reader reads out of a combo box.
// Its entries are its children; when the user picks another drive, the reader is told that
// the entry holds the keyboard, so it speaks the drive and nothing else, as it does for an
// entry picked in a closed combo box of other toolkits.
class DriveComboAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit DriveComboAccessible(QComboBox* combo)
      : QAccessibleWidget(combo, QAccessible::ComboBox) {}
  ~DriveComboAccessible() override { forgetEntries(); }

  int childCount() const override { return combo()->count(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    if (const auto found = entries_.find(index); found != entries_.end())
      if (QAccessibleInterface* entry = QAccessible::accessibleInterface(found->second))
        return entry;
    auto* entry = new DriveEntryAccessible(combo(), index);
    entries_[index] = QAccessible::registerAccessibleInterface(entry);
    return entry;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (const auto& [row, id] : entries_)
      if (QAccessible::accessibleInterface(id) == child) return row;
    return -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  // The list is filled anew with the drives as they stand: the old entries go.
  void forgetEntries() const {
    for (const auto& [row, id] : entries_) QAccessible::deleteAccessibleInterface(id);
    entries_.clear();
  }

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
  QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
  QString drive() const { return combo()->currentText(); }

  mutable std::unordered_map<int, QAccessible::Id> entries_;
};

// Tells a screen reader that the combo box's current entry is the one to read.
void tellPickedEntry(QComboBox* combo) {
  if (!QAccessible::isActive() || !combo->hasFocus() || combo->currentIndex() < 0) return;
  QAccessibleEvent event(combo, QAccessible::Focus);
  event.setChild(combo->currentIndex());
  QAccessible::updateAccessibility(&event);
}

void forgetEntries(QComboBox* combo) {
  if (!QAccessible::isActive()) return;
  if (auto* own = dynamic_cast<DriveComboAccessible*>(QAccessible::queryAccessibleInterface(combo)))
    own->forgetEntries();
}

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

// The whole text is the entry's tooltip: the box may show it elided.
void addDrive(QComboBox* combo, const Text& text) {
  const QString shown = displayText(text);
  // Found in the shown text: the escapes of a name may make it longer than its bytes.
  const qsizetype typeStart = shown.lastIndexOf(QStringLiteral(" ["));
  const int typeLength = driveTypeLength(text) > 0 && typeStart >= 0 && shown.endsWith(']')
                             ? static_cast<int>(shown.size() - typeStart)
                             : 0;
  combo->addItem(shown, QByteArray::fromStdString(text));
  const int index = combo->count() - 1;
  combo->setItemData(index, typeLength, kTypeLengthRole);
  combo->setItemData(index, shown, Qt::ToolTipRole);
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
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                   [combo] { combo->setToolTip(combo->currentText()); });
}

void DriveList::reload() {
  show(drives_.read());
}

void DriveList::show(const std::vector<Drive>& drives) {
  auto* combo = static_cast<QComboBox*>(widget());
  const QSignalBlocker blocker(combo);
  forgetEntries(combo);
  combo->clear();
  int currentIndex = -1;
  for (const Drive& drive : drives) {
    if (drive.text == current_) currentIndex = combo->count();
    addDrive(combo, drive.text);
  }
  // A drive that went away stays shown while it is the current one.
  if (currentIndex < 0 && !current_.empty()) {
    currentIndex = combo->count();
    addDrive(combo, current_);
  }
  combo->setCurrentIndex(currentIndex);
  combo->setToolTip(combo->currentText());
}

QString elidedDriveText(const QFontMetrics& metrics, const QString& text, int typeLength,
                        int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  if (typeLength <= 0 || typeLength >= text.size())
    return metrics.elidedText(text, Qt::ElideMiddle, width);
  const QString type = text.right(typeLength);
  const int room = width - metrics.horizontalAdvance(type);
  return metrics.elidedText(text.left(text.size() - typeLength), Qt::ElideMiddle,
                            std::max(room, 0)) +
         type;
}

void DriveList::pick(int index) {
  auto* combo = static_cast<QComboBox*>(widget());
  if (index < 0 || index >= combo->count()) return;
  const Text picked = combo->itemData(index).toByteArray().toStdString();
  if (combo->currentIndex() != index) {
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
  }
  tellPickedEntry(combo);
  if (picked == current_) return;
  current_ = picked;
  raiseEvent(onChange_);
}

}  // namespace platform
