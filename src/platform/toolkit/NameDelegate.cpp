#include "platform/toolkit/NameDelegate.h"

#include <QAbstractItemView>
#include <QListView>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace platform {

QSize NameDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // The room beside a vertical scroll bar, whether the folder holds enough names to need
  // one or not, so that a name is cut at one place in every folder.
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
    const int scrollBar =
        view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view->verticalScrollBar());
    size.setWidth(std::max(1, view->width() - 2 * view->frameWidth() - scrollBar));
  }
  return size;
}

void showNamesWhole(QListView* view, NameDelegate* delegate) {
  view->setItemDelegate(delegate);
  view->setTextElideMode(Qt::ElideMiddle);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

}  // namespace platform
