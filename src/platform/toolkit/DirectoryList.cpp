#include "platform/toolkit/DirectoryList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QStyle>
#include <QStyledItemDelegate>

#include "platform/files/DirectoryReader.h"
#include "platform/toolkit/NameListModel.h"

namespace platform {
namespace {

constexpr int kIndentPixels = 8;

class IndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    indented.rect.setLeft(option.rect.left() + kIndentPixels * index.data(kIndentRole).toInt());
    QStyledItemDelegate::paint(painter, indented, index);
  }
};

// Keeps Enter to itself, so it opens the entry and never reaches a dialog's button.
class DirectoryView : public QListView {
 public:
  DirectoryView(QWidget* parent, DirectoryList& owner) : QListView(parent), owner_(owner) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      event->accept();
      if (currentIndex().isValid()) owner_.openEntry(currentIndex().row());
      return;
    }
    QListView::keyPressEvent(event);
  }

 private:
  DirectoryList& owner_;
};

std::vector<Text> chainTo(const Text& directory) {
  std::vector<Text> chain{"/"};
  for (size_t slash = directory.find('/', 1); directory.size() > 1;
       slash = directory.find('/', slash + 1)) {
    chain.push_back(directory.substr(0, slash));
    if (slash == Text::npos) break;
  }
  return chain;
}

Text lastStep(const Text& path) {
  return path == "/" ? path : path.substr(path.rfind('/') + 1);
}

Text childPath(const Text& directory, const Text& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

}  // namespace

DirectoryList::DirectoryList(Window& window, const char* name, TwipsRect rect, DriveSource& drives)
    : drives_(drives) {
  auto* view = new DirectoryView(windowWidget(window), *this);
  model_ = new NameListModel(view);
  view->setModel(model_);
  view->setItemDelegate(new IndentDelegate(view));
  view->setUniformItemSizes(true);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  attach(view, name, "Directories", rect);
  QObject::connect(view, &QListView::doubleClicked, view,
                   [this](const QModelIndex& index) { openEntry(index.row()); });
  // The list starts on the working directory as it stands; one that cannot be read shows
  // its chain alone (a drop box the user may write to but not list).
  try {
    show(workingDirectory(), readDirectory(workingDirectory(), EntryKind::Subdirectories, &read_));
  } catch (const Failure&) {
    show(workingDirectory(), {});
    recordShownDirectoryAsItStands(this, workingDirectory());
  }
}

DirectoryList::~DirectoryList() {
  forgetShownDirectory(this);
}

Text DirectoryList::resolve(const Text& text) const {
  const auto all = drives_.drives();
  for (const Drive& drive : all)
    if (drive.text == text) return currentDirectoryOf(all, drive);
  return normalizedPath(text);
}

void DirectoryList::setPath(const Text& text) {
  const Text target = resolve(text);
  auto subdirectories = readDirectory(target, EntryKind::Subdirectories, &read_);
  const bool changed = target != path_;
  show(target, std::move(subdirectories));
  if (changed) raiseEvent(onChange_);
}

void DirectoryList::show(const Text& directory, std::vector<Text> subdirectories) {
  const QIcon open = QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = QApplication::style()->standardIcon(QStyle::SP_DirClosedIcon);
  std::vector<NameListModel::Row> rows;
  entryPaths_.clear();
  int indent = 0;
  for (const Text& step : chainTo(directory)) {
    rows.push_back({lastStep(step), indent++, open});
    entryPaths_.push_back(step);
  }
  const int ownEntry = static_cast<int>(rows.size()) - 1;
  for (Text& name : subdirectories) {
    entryPaths_.push_back(childPath(directory, name));
    rows.push_back({std::move(name), indent, closed});
  }
  path_ = directory;
  recordShownDirectory(this, directory, read_);
  model_->reset(std::move(rows));
  auto* view = static_cast<QListView*>(widget());
  view->setCurrentIndex(model_->index(ownEntry));
  view->scrollTo(model_->index(ownEntry));
}

int DirectoryList::entryCount() const {
  return model_->count();
}

Text DirectoryList::entryPath(int index) const {
  return entryPaths_.at(static_cast<size_t>(index));
}

int DirectoryList::highlighted() const {
  return static_cast<QListView*>(widget())->currentIndex().row();
}

void DirectoryList::openEntry(int index) {
  if (index < 0 || index >= entryCount()) return;
  const Text target = entryPath(index);
  raiseEvent([this, target] { setPath(target); });
}

}  // namespace platform
