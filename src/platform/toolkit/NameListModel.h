#pragma once

#include <QAbstractListModel>

class QAbstractItemView;
#include <QIcon>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ShownName.h"
#include "platform/Text.h"
#include "platform/files/NameList.h"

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
    // What a screen reader says of the row after its name.
    QString description;
  };

  explicit NameListModel(QObject* parent) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void reset(std::vector<Row> rows);
  // Plain rows, one a name, in the list's own packed form and shared with whoever else
  // holds it: a large list is never copied into rows.
  void reset(std::shared_ptr<const NameList> names);
  // Adds a row to a list of rows; a shared name list stays as it was read.
  void append(Row row);
  Text name(int index) const;
  int count() const;

 private:
  // Whether the row shows every character beyond ASCII escaped, as it looks like another.
  bool looksLikeAnother(size_t at) const;

  std::vector<Row> rows_;
  std::shared_ptr<const NameList> names_;  // the rows when set; rows_ is empty then
  mutable std::optional<std::vector<bool>> tellingApart_;
};

inline constexpr int kIndentRole = Qt::UserRole + 1;

// Once the view has taken the keyboard, tells a screen reader which of its entries is the
// current one, as it does when the current entry moves: Qt tells only of the list itself,
// and the reader then names no entry. Call it from the view's focusInEvent.
void tellCurrentEntryOnFocus(QAbstractItemView& view);

// A name or a drive's text as a list shows it and a screen reader reads it (shownName).
QString displayText(const Text& bytes, ShownForm form = ShownForm::AsItReads);

}  // namespace platform
