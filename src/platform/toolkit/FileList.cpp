#include "platform/toolkit/FileList.h"

#include <QAccessible>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>

#include "platform/Failure.h"
#include "platform/files/DirectoryReader.h"
#include "platform/files/Drives.h"
#include "platform/toolkit/FileListAccessible.h"
#include "platform/toolkit/NameDelegate.h"
#include "platform/toolkit/NameListModel.h"
#include "platform/toolkit/SharedDirectoryRead.h"

namespace platform {
namespace {

class FileView : public QListView {
 public:
  using QListView::QListView;

 protected:
  // Only a press toggles, and only the entry under it; keys and drags never select.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override {
    if (event && event->type() == QEvent::MouseButtonPress && index.isValid())
      return QItemSelectionModel::Toggle;
    return QItemSelectionModel::NoUpdate;
  }

  // Only the primary button acts on the list: the others move neither the selection nor the
  // current entry.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return event->accept();
    QListView::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return event->accept();
    QListView::mouseReleaseEvent(event);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return event->accept();
    QListView::mouseDoubleClickEvent(event);
  }

  void focusInEvent(QFocusEvent* event) override {
    QListView::focusInEvent(event);
    tellCurrentEntryOnFocus(*this);
  }

  // Space toggles the current entry here: Qt's own handling would also type-ahead search on
  // the blank and toggle the first name that begins with one.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
      event->accept();
      if (currentIndex().isValid())
        selectionModel()->select(currentIndex(), QItemSelectionModel::Toggle);
      return;
    }
    QListView::keyPressEvent(event);
  }
};

QAccessibleInterface* fileViewAccessible(const QString& /*className*/, QObject* object) {
  if (auto* view = dynamic_cast<FileView*>(object)) return newFileListAccessible(view);
  return nullptr;
}

}  // namespace

FileList::FileList(Window& window, const char* name, TwipsRect rect) {
  static const bool accessibleInstalled = [] {
    QAccessible::installFactory(fileViewAccessible);
    return true;
  }();
  (void)accessibleInstalled;
  auto* view = new FileView(windowWidget(window));
  model_ = new NameListModel(view);
  view->setModel(model_);
  showNamesWhole(view, new NameDelegate(view));
  view->setUniformItemSizes(true);
  view->setSelectionMode(QAbstractItemView::MultiSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  attach(view, name, "Files", rect);
  useFileListAccessible(view);
  // The flags are mirrored here so a pass over every entry reads each one in constant time.
  QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view,
                   [this](const QItemSelection& added, const QItemSelection& removed) {
                     mirrorSelection(removed, 0);
                     mirrorSelection(added, 1);
                   });
}

void FileList::startAtWorkingDirectory() {
  path_ = workingDirectory();
  try {
    load(Read::MayReuse);
  } catch (const Failure&) {
  }
}

FileList::~FileList() {
  forgetShownDirectory(this);
}

void FileList::mirrorSelection(const QItemSelection& ranges, char flag) {
  for (const QItemSelectionRange& range : ranges)
    for (int row = range.top(); row <= range.bottom(); ++row)
      if (static_cast<size_t>(row) < selected_.size()) selected_[static_cast<size_t>(row)] = flag;
}

void FileList::load(Read read) {
  // The list empties before the new names are read, so no one sees names of another read; a
  // read that fails leaves it empty. A refresh keeps the names it showed until the new ones
  // are sorted, which then needs to sort only the names that were not there before.
  selected_ = {};
  std::shared_ptr<const NameList> shown = std::move(shown_);
  if (read == Read::MayReuse) shown.reset();
  model_->reset(std::vector<NameListModel::Row>{});
  forgetShownDirectory(this);
  DirectoryIdentity identity;
  std::shared_ptr<const NameList> names;
  if (read == Read::MayReuse) names = takeKeptFiles(path_, &identity);
  if (!names) names = readFiles(path_, &identity, shown.get());
  shown.reset();
  shown_ = names;
  // The names are those of the directory read, whatever its path names by the time a
  // command acts on them.
  recordShownDirectory(this, path_, identity);
  selected_.assign(names->size(), 0);
  model_->reset(std::move(names));
}

void FileList::setPath(const Text& path) {
  path_ = path;
  load(Read::MayReuse);
}

void FileList::refresh() {
  load(Read::Anew);
}

int FileList::entryCount() const {
  return model_->count();
}

Text FileList::entryText(int index) const {
  return model_->name(index);
}

bool FileList::selected(int index) const {
  return selected_.at(static_cast<size_t>(index)) != 0;
}

void FileList::setSelected(int index, bool selected) {
  auto* view = static_cast<QListView*>(widget());
  view->selectionModel()->select(
      model_->index(index), selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

void FileList::selectAll() {
  static_cast<QListView*>(widget())->selectAll();
}

Text FileList::currentFileName() const {
  const QModelIndex current = static_cast<QListView*>(widget())->currentIndex();
  return current.isValid() ? model_->name(current.row()) : Text();
}

void FileList::setCurrent(int index) {
  auto* view = static_cast<QListView*>(widget());
  view->selectionModel()->setCurrentIndex(model_->index(index), QItemSelectionModel::NoUpdate);
}

}  // namespace platform
