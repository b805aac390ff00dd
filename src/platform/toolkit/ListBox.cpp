/*
 * Shows texts in a list view the user cannot edit; the entries live in a model owned by the view,
 * which throws std::out_of_range when asked for a row it lacks.
 */
#include "platform/toolkit/ListBox.h"

#include <QListView>

#include "platform/toolkit/NameListModel.h"

namespace platform {

ListBox::ListBox(Window& window, const char* name, TwipsRect rect) {
  auto* view = new QListView(windowWidget(window));
  model_ = new NameListModel(view);
  view->setModel(model_);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  attach(view, name, name, rect);
}

void ListBox::addEntry(const Text& text) {
  model_->append({text, 0, {}, {}});
}

int ListBox::entryCount() const {
  return model_->count();
}

Text ListBox::entryText(int index) const {
  return model_->name(index);
}

}  // namespace platform
