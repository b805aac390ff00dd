#pragma once

#include <QStyledItemDelegate>

class QListView;

namespace platform {

// Draws a list's names one to a row as wide as the list beside its vertical scroll bar: a name
// too long for it is elided in its middle, keeping its end (the extension), whichever name the
// folder happens to start with and however many it holds; nothing scrolls sideways.
class NameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Gives the view its delegate (one of its own kind where it has one) and the settings that go
// with it.
void showNamesWhole(QListView* view, NameDelegate* delegate);

}  // namespace platform
