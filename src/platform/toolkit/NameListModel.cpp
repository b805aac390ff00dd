#include "platform/toolkit/NameListModel.h"

#include "platform/ShownName.h"

namespace platform {

QString displayText(const Text& bytes) {
  const Text shown = shownName(bytes);
  return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

int NameListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant NameListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const Row& entry = row(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return displayText(entry.name);
    case Qt::DecorationRole:
      return entry.icon.isNull() ? QVariant() : QVariant(entry.icon);
    case kIndentRole:
      return entry.indent;
    default:
      return {};
  }
}

void NameListModel::reset(std::vector<Row> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void NameListModel::append(Row row) {
  const int at = count();
  beginInsertRows(QModelIndex(), at, at);
  rows_.push_back(std::move(row));
  endInsertRows();
}

}  // namespace platform
