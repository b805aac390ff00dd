#include "platform/toolkit/DirectoryList.h"

#include <QApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>

#include "platform/files/DirectoryReader.h"
#include "platform/toolkit/FolderIcons.h"
#include "platform/toolkit/NameDelegate.h"
#include "platform/toolkit/NameListModel.h"
#include "platform/toolkit/SharedDirectoryRead.h"
#include "platform/toolkit/windowsystem/AccessibleFocus.h"

namespace platform {
namespace {

constexpr int kIndentPixels = 8;

// Each entry indented by its depth; the current one, the directory shown or the one the user
// moved to, highlighted as selected whether or not the view holds it selected.
class IndentDelegate : public NameDelegate {
 public:
  explicit IndentDelegate(QListView* view) : NameDelegate(view), view_(view) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    indented.rect.setLeft(option.rect.left() + kIndentPixels * index.data(kIndentRole).toInt());
    if (index == view_->currentIndex()) indented.state |= QStyle::State_Selected;
    NameDelegate::paint(painter, indented, index);
  }

 private:
  QListView* view_;
};

// Keeps Enter to itself, so it opens the entry and never reaches a dialog's button. Holds the
// folder pictures, drawn once for the list's life.
class DirectoryView : public QListView {
 public:
  DirectoryView(QWidget* parent, DirectoryList& owner) : QListView(parent), owner_(owner) {}

  const QIcon openIcon = openFolderIcon();
  const QIcon closedIcon = closedFolderIcon();

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QListView::focusInEvent(event);
    tellCurrentEntryOnFocus(*this);
  }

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

// The drive's root, then each directory below it down to the given one.
std::vector<Text> chainTo(const Text& root, const Text& directory) {
  std::vector<Text> chain{root};
  for (size_t slash = directory.find('/', root == "/" ? 1 : root.size() + 1);
       directory.size() > root.size(); slash = directory.find('/', slash + 1)) {
    chain.push_back(directory.substr(0, slash));
    if (slash == Text::npos) break;
  }
  return chain;
}

// Opens the gate of the read begun ahead once a window's first paint is through and sent to
// the window system.
class FirstPaintWatch : public QObject {
 public:
  explicit FirstPaintWatch(std::shared_ptr<WindowGate> gate) : gate_(std::move(gate)) {
    if (qApp) qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Paint && receiver->isWidgetType() &&
        static_cast<QWidget*>(receiver)->isWindow())
      QTimer::singleShot(0, [gate = gate_] { gate->open(); });
    return false;
  }

 private:
  std::shared_ptr<WindowGate> gate_;
};

struct ReadAhead {
  Text path;
  std::shared_ptr<WindowGate> windowGate;
  BegunDirectoryRead read;
};

std::optional<ReadAhead>& readAhead() {
  static std::optional<ReadAhead> begun;
  return begun;
}

// The read begun ahead when it is of this directory, else a new one. A read begun ahead is
// taken once, by the first list to read a directory after it began, so none outlives that;
// once taken it no longer waits for the window, and one not taken reads on at once.
DirectoryContents readOrTakeReadAhead(const Text& directory) {
  std::optional<ReadAhead> begun = std::exchange(readAhead(), std::nullopt);
  if (!begun) return readDirectory(directory);
  struct OpenedAfter {
    WindowGate& gate;
    ~OpenedAfter() { gate.open(); }
  } openedAfter{*begun->windowGate};
  if (begun->path != directory) return readDirectory(directory);
  const FirstPaintWatch watch(begun->windowGate);
  return begun->read.take();
}

std::vector<Text> subdirectoriesOf(const Text& directory, DirectoryIdentity* identity) {
  DirectoryContents contents = readOrTakeReadAhead(directory);
  if (identity) *identity = contents.snapshot.identity;
  return keepFilesOfRead(directory, std::move(contents));
}

Text lastStep(const Text& path) {
  return path == "/" ? path : path.substr(path.rfind('/') + 1);
}

Text rootHolding(const std::vector<Drive>& drives, const Text& path) {
  const auto holder = driveHolding(drives, path);
  return holder ? holder->mountPoint : Text("/");
}

Text childPath(const Text& directory, const Text& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

}  // namespace

DirectoryList::DirectoryList(Window& window, const char* name, TwipsRect rect, DriveSource& drives)
    : drives_(drives) {
  auto* view = new DirectoryView(windowWidget(window), *this);
  tellFocusOnlyWhileFocused(*view);
  model_ = new NameListModel(view);
  view->setModel(model_);
  showNamesWhole(view, new IndentDelegate(view));
  view->setUniformItemSizes(true);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  attach(view, name, "Directories", rect);
  QObject::connect(view, &QListView::doubleClicked, view,
                   [this](const QModelIndex& index) { openEntry(index.row()); });
}

void DirectoryList::startAtWorkingDirectory() {
  // The list starts on the working directory as it stands, on the drive that holds it; one
  // that cannot be read shows its chain alone (a drop box the user may write to but not list).
  const Text start = workingDirectory();
  const Text root = rootHolding(drives_.known(), start);
  try {
    show(root, start, subdirectoriesOf(start, &read_));
  } catch (const Failure&) {
    show(root, start, {});
    recordShownDirectoryAsItStands(this, start);
  }
}

void DirectoryList::readWorkingDirectoryAhead() {
  const Text start = workingDirectory();
  if (readAhead() && readAhead()->path == start) return;
  auto gate = std::make_shared<WindowGate>();
  readAhead().emplace(ReadAhead{start, gate, beginReadingDirectoryBehindTheWindow(start, gate)});
}

DirectoryList::~DirectoryList() {
  forgetShownDirectory(this);
}

void DirectoryList::setPath(const Text& text) {
  // The drives as the drive list last read them: a drive text names one of those, and a
  // directory set needs no fresh look at the mount table.
  const auto& drives = drives_.known();
  for (const Drive& drive : drives)
    if (drive.text == text) return moveTo(drive.mountPoint, currentDirectoryOf(drives, drive));
  const Text target = normalizedPath(text);
  moveTo(liesOn(target, root_) ? root_ : rootHolding(drives, target), target);
}

void DirectoryList::moveTo(const Text& root, const Text& directory) {
  auto subdirectories = subdirectoriesOf(directory, &read_);
  const bool changed = directory != path_;
  show(root, directory, std::move(subdirectories));
  if (changed) raiseEvent(onChange_);
}

void DirectoryList::show(const Text& root, const Text& directory,
                         std::vector<Text> subdirectories) {
  auto* view = static_cast<DirectoryView*>(widget());
  std::vector<NameListModel::Row> rows;
  entryPaths_.clear();
  int indent = 0;
  // Read out after each name, for what indentation and the open folders show.
  const auto level = [](int depth) {
    return QStringLiteral("level %1").arg(depth + 1);
  };
  for (const Text& step : chainTo(root, directory)) {
    rows.push_back({step == root ? root : lastStep(step), indent, view->openIcon,
                    QStringLiteral("open, ") + level(indent)});
    ++indent;
    entryPaths_.push_back(step);
  }
  const int ownEntry = static_cast<int>(rows.size()) - 1;
  for (Text& name : subdirectories) {
    entryPaths_.push_back(childPath(directory, name));
    rows.push_back({std::move(name), indent, view->closedIcon, level(indent)});
  }
  path_ = directory;
  root_ = root;
  recordShownDirectory(this, directory, read_);
  model_->reset(std::move(rows));
  // The shown directory becomes the current entry without a selection: a screen reader takes
  // a selection in a list that does not hold the keyboard for the focus moving into it,
  // and would announce the list after every change of drive.
  view->selectionModel()->setCurrentIndex(
      model_->index(ownEntry),
      view->hasFocus() ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate);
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
  // An entry opens by its path, on the list's own drive, never taken for a drive's text.
  const Text target = entryPath(index);
  raiseEvent([this, target] { moveTo(root_, target); });
}

}  // namespace platform
