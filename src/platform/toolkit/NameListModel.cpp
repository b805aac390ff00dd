#include "platform/toolkit/NameListModel.h"

#include <stdexcept>

#include "platform/Lookalikes.h"
#include "platform/ShownName.h"

namespace platform {

QString displayText(const Text& bytes, ShownForm form) {
  const Text shown = shownName(bytes, form);
  return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

int NameListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant NameListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const auto at = static_cast<size_t>(index.row());
  switch (role) {
    // The whole name, also where the list shows it elided.
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::AccessibleDescriptionRole:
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
