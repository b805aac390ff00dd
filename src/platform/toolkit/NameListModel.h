#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <vector>

#include "platform/Text.h"

namespace platform {

// One row a name: the model keeps each name's exact bytes and makes the shown text only
// for the rows a view asks about, so a list of 100,000 names costs no widget per row.
// Names show as shownName gives them, so no two look alike.
class NameListModel : public QAbstractListModel {
 public:
  struct Row {
    Text name;
    int indent = 0;
    QIcon icon;
  };

  explicit NameListModel(QObject* parent) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void reset(std::vector<Row> rows);
  void append(Row row);
  const Row& row(int index) const { return rows_.at(static_cast<size_t>(index)); }
  int count() const { return static_cast<int>(rows_.size()); }

 private:
  std::vector<Row> rows_;
};

inline constexpr int kIndentRole = Qt::UserRole + 1;

// A name or a drive's text as a list shows it and a screen reader reads it (shownName).
QString displayText(const Text& bytes);

}  // namespace platform
