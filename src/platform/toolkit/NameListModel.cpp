#include "platform/toolkit/NameListModel.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QPointer>
#include <QTimer>
#include <stdexcept>

#include "platform/Lookalikes.h"
#include "platform/ShownName.h"

namespace platform {

QString displayText(const Text& bytes, ShownForm form) {
  const Text shown = shownName(bytes, form);
  return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

void tellCurrentEntryOnFocus(QAbstractItemView& view) {
  // After Qt has told of the list taking the keyboard, or the reader would take the list
  // for the focus again.
  QTimer::singleShot(0, &view, [view = QPointer<QAbstractItemView>(&view)] {
    if (!view || !view->hasFocus() || !view->currentIndex().isValid() || !QAccessible::isActive())
      return;
    QAccessibleEvent event(view.data(), QAccessible::Focus);
    event.setChild(view->currentIndex().row());
    QAccessible::updateAccessibility(&event);
  });
}

int NameListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant NameListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const auto at = static_cast<size_t>(index.row());
  switch (role) {
    // A row's own description says what its name does not; the others describe themselves
    // by their whole name.
    case Qt::AccessibleDescriptionRole:
      if (!names_ && !rows_[at].description.isEmpty()) return rows_[at].description;
      [[fallthrough]];
    // The whole name, also where the list shows it elided.
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
      return displayText(name(index.row()),
                         looksLikeAnother(at) ? ShownForm::TellingApart : ShownForm::AsItReads);
    case Qt::DecorationRole:
      return names_ || rows_[at].icon.isNull() ? QVariant() : QVariant(rows_[at].icon);
    case kIndentRole:
      return names_ ? 0 : rows_[at].indent;
    default:
      return {};
  }
}

void NameListModel::reset(std::vector<Row> rows) {
  beginResetModel();
  names_.reset();
  rows_ = std::move(rows);
  tellingApart_.reset();
  endResetModel();
}

void NameListModel::reset(std::shared_ptr<const NameList> names) {
  beginResetModel();
  rows_ = {};
  names_ = std::move(names);
  tellingApart_.reset();
  endResetModel();
}

void NameListModel::append(Row row) {
  if (names_) throw std::logic_error("rows appended to a shared name list");
  const int at = count();
  beginInsertRows(QModelIndex(), at, at);
  rows_.push_back(std::move(row));
  tellingApart_.reset();
  endInsertRows();
}

Text NameListModel::name(int index) const {
  if (index < 0 || index >= count()) throw std::out_of_range("no such row");
  const auto at = static_cast<size_t>(index);
  return names_ ? Text((*names_)[at]) : rows_[at].name;
}

int NameListModel::count() const {
  return static_cast<int>(names_ ? names_->size() : rows_.size());
}

bool NameListModel::looksLikeAnother(size_t at) const {
  // Found on the first look at a row, so that a list no one looks at never pays for it.
  if (!tellingApart_) {
    tellingApart_ =
        names_ ? lookalikesAmong(names_->size(), [this](size_t row) { return (*names_)[row]; })
               : lookalikesAmong(rows_.size(),
                                 [this](size_t row) { return std::string_view(rows_[row].name); });
  }
  return (*tellingApart_)[at];
}

}  // namespace platform
