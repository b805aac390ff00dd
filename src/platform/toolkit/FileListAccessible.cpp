/*
 * Presents an item view to assistive technology as a list whose entries are made when asked for.
 * The list object registers each entry with Qt's accessibility cache and keeps only its id by row,
 * so a later request finds the same object. An entry stores just its view and row, and reads text,
 * position and selection from them at the time of the call. When the model is reset or replaced,
 * the entries are deleted, since a row number may then stand for another name.
 */
#include "platform/toolkit/FileListAccessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QItemSelectionModel>
#include <QPointer>
#include <unordered_map>

#include "platform/toolkit/OwnAccessible.h"

namespace platform {
namespace {

class FileEntryAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  FileEntryAccessible(QAbstractItemView* view, int row) : view_(view), row_(row) {}

  // An entry can outlast its view, which the QPointer then reports as null, or its row, when the
  // model has shrunk. Whatever reads the row checks this first, because index() uses the view
  // unchecked.
  bool isValid() const override {
    return view_ && view_->model() && row_ < view_->model()->rowCount();
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) return index().data(Qt::DisplayRole).toString();
    if (t == QAccessible::Description)
      return index().data(Qt::AccessibleDescriptionRole).toString();
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override { return QAccessible::ListItem; }

  // visualRect answers in viewport coordinates and accessibility needs screen coordinates; only
  // the corner is mapped, as the size is the same in both.
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect shown = view_->visualRect(index());
    return QRect(view_->viewport()->mapToGlobal(shown.topLeft()), shown.size());
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    state.selectable = true;
    state.multiSelectable = true;
    state.focusable = true;
    state.selected = view_->selectionModel()->isSelected(index());
    // The current entry stays active while the keyboard is elsewhere, but counts as focused only
    // while the view has the focus.
    if (view_->currentIndex() == index()) {
      state.active = true;
      state.focused = view_->hasFocus();
    }
    // A row scrolled out of sight still answers: in a viewport 200 high, a row from 300 to 320
    // does not intersect it and is marked offscreen.
    if (!view_->viewport()->rect().intersects(view_->visualRect(index()))) {
      state.offscreen = true;
      state.invisible = true;
    }
    return state;
  }

  // Qt finds the toggle action through this call. The cast matters: the action interface is a
  // second base, so its address differs from that of the whole object.
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override { return {toggleAction()}; }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  void doAction(const QString& actionName) override {
    if (!isValid() || actionName != toggleAction()) return;
    // As a click does: the entry becomes the current one and its flag turns over.
    view_->selectionModel()->setCurrentIndex(index(), QItemSelectionModel::Toggle);
  }

 private:
  QModelIndex index() const { return view_->model()->index(row_, 0); }

  QPointer<QAbstractItemView> view_;
  int row_;
};

class FileListAccessible : public QAccessibleWidget {
 public:
  explicit FileListAccessible(QAbstractItemView* view)
      : QAccessibleWidget(view, QAccessible::List) {}
  // The view is the connection's context and can outlive this object, so the connection goes
  // first; a later reset would otherwise call into a destroyed object.
  ~FileListAccessible() override {
    QObject::disconnect(resetConnection_);
    forgetEntries();
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.multiSelectable = true;
    return state;
  }

  int childCount() const override { return view()->model()->rowCount(); }

  QAccessibleInterface* child(int index) const override {
    // Comes before the look-up, so that an id found in the map belongs to the model now shown.
    watchModel();
    if (index < 0 || index >= childCount()) return nullptr;
    if (const auto found = entries_.find(index); found != entries_.end())
      return QAccessible::accessibleInterface(found->second);
    auto* entry = new FileEntryAccessible(view(), index);
    entries_.emplace(index, QAccessible::registerAccessibleInterface(entry));
    return entry;
  }

  // Searches only the entries made so far; anything else gives -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (const auto& [row, id] : entries_)
      if (QAccessible::accessibleInterface(id) == child) return row;
    return -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
  }

 private:
  QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }

  // Rows are the model's: when it is read anew, or another takes its place, the old entries
  // go.
  void watchModel() const {
    QAbstractItemModel* model = view()->model();
    if (model == model_) return;
    QObject::disconnect(resetConnection_);
    forgetEntries();
    model_ = model;
    resetConnection_ = QObject::connect(model, &QAbstractItemModel::modelReset, view(),
                                        [this] { forgetEntries(); });
  }

  // Deleting by id frees the entry and takes it out of Qt's cache. It is const, and the fields
  // mutable, because const queries reach it through watchModel.
  void forgetEntries() const {
    for (const auto& [row, id] : entries_) QAccessible::deleteAccessibleInterface(id);
    entries_.clear();
  }

  mutable std::unordered_map<int, QAccessible::Id> entries_;
  // Becomes null when the model is destroyed, so a new model at the same address is not mistaken
  // for the old one.
  mutable QPointer<QAbstractItemModel> model_;
  mutable QMetaObject::Connection resetConnection_;
};

}  // namespace

QAccessibleInterface* newFileListAccessible(QAbstractItemView* view) {
  return new FileListAccessible(view);
}

void useFileListAccessible(QAbstractItemView* view) {
  useOwnAccessible<FileListAccessible>(view);
}

}  // namespace platform
