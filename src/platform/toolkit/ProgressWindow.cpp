#include "platform/toolkit/ProgressWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWindow>
#include <cstdio>

#include "platform/Failure.h"
#include "platform/toolkit/FixedDialog.h"
#include "platform/toolkit/NameListModel.h"
#include "platform/toolkit/Twips.h"
#include "platform/toolkit/Window.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr TwipsRect kClientArea{0, 0, 4800, 1755};

QLabel* addLabel(QWidget* dialog, const char* name, int top) {
  auto* label = new QLabel(dialog);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(twipsToPixels(120), twipsToPixels(top), twipsToPixels(4560),
                     twipsToPixels(285));
  return label;
}

class ProgressDialog : public FixedDialog {
 public:
  ProgressDialog(QWidget* owner, const QString& caption)
      : FixedDialog(owner),
        file(addLabel(this, "lblFILE", 120)),
        place(addLabel(this, "lblPLACE", 480)),
        bytes(addLabel(this, "lblBYTES", 840)),
        stop(new QPushButton(QStringLiteral("Stop"), this)) {
    setObjectName(QStringLiteral("frmPROGRESS"));
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(twipsToPixels(kClientArea.width), twipsToPixels(kClientArea.height));
    file->setTextFormat(Qt::PlainText);
    stop->setObjectName(QStringLiteral("btnSTOP"));
    stop->setAutoDefault(false);
    stop->setGeometry(twipsToPixels(1612), twipsToPixels(1260), twipsToPixels(1575),
                      twipsToPixels(375));
    stop->setFocus(Qt::OtherFocusReason);
    connect(stop, &QPushButton::clicked, this, [this] { stopPressed = true; });
  }

  QLabel* file;
  QLabel* place;
  QLabel* bytes;
  QPushButton* stop;
  bool stopPressed = false;
};

// Bytes as a person reads them: "512 bytes", "1.5 KiB", "64.0 MiB", "1.0 GiB".
Text byteCountText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit + 1 < static_cast<int>(std::size(kUnits))) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

bool isInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// Modality keeps the user's input from the other windows; this also stops input that does
// not pass through the window system, so that no control of theirs can run a handler while
// the transfer pumps events.
class InputBlocker : public QObject {
 public:
  explicit InputBlocker(QWidget* dialog) : dialog_(dialog) { qApp->installEventFilter(this); }
  ~InputBlocker() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    const bool blockable =
        isInput(event->type()) || (event->type() == QEvent::Close && event->spontaneous());
    if (!blockable || !dialog_) return false;
    if (receiver->isWidgetType()) return static_cast<QWidget*>(receiver)->window() != dialog_;
    if (auto* window = qobject_cast<QWindow*>(receiver)) return window != dialog_->windowHandle();
    return false;
  }

 private:
  QPointer<QWidget> dialog_;
};

}  // namespace

struct ProgressWindow::State {
  QPointer<QWidget> owner;
  QString caption;
  ProgressTiming timing;
  Clock::time_point started = Clock::now();
  Clock::time_point brought = started;
  QPointer<ProgressDialog> dialog;
  std::unique_ptr<InputBlocker> blocker;
  bool stopPressed = false;

  Text name;
  int number = 0;
  int count = 0;
  std::uint64_t bytesCopied = 0;
  std::uint64_t totalBytes = 0;
  bool bytesKnown = false;
};

ProgressWindow::ProgressWindow(const Window& over, const Text& caption, ProgressTiming timing)
    : state_(std::make_unique<State>()) {
  state_->owner = over.widget();
  state_->caption = displayText(caption);
  state_->timing = timing;
}

ProgressWindow::~ProgressWindow() {
  close();
}

void ProgressWindow::close() {
  state_->blocker.reset();
  if (ProgressDialog* dialog = state_->dialog) {
    dialog->closing = true;
    dialog->close();
    delete dialog;
  }
}

void ProgressWindow::beginFile(const Text& name, int number, int count) {
  state_->name = name;
  state_->number = number;
  state_->count = count;
  state_->bytesKnown = false;
  keepUpToDate();
  if (state_->stopPressed) throw Failure("Copy: stopped");
}

bool ProgressWindow::advanced(std::uint64_t bytesCopied, std::uint64_t totalBytes) {
  state_->bytesCopied = bytesCopied;
  state_->totalBytes = totalBytes;
  state_->bytesKnown = true;
  keepUpToDate();
  return !state_->stopPressed;
}

// Called between stretches of the copy, so it must cost next to nothing until the window
// is due: then it shows where the transfer stands and lets the window repaint and take Stop.
void ProgressWindow::keepUpToDate() {
  State& state = *state_;
  const Clock::time_point now = Clock::now();
  if (!state.dialog) {
    if (now - state.started < state.timing.showAfter) return;
    state.dialog = new ProgressDialog(state.owner, state.caption);
    state.blocker = std::make_unique<InputBlocker>(state.dialog);
    state.dialog->show();
  } else if (now - state.brought < state.timing.repaintEvery) {
    return;
  }
  state.brought = now;
  ProgressDialog& dialog = *state.dialog;
  dialog.file->setText(displayText(state.name));
  dialog.place->setText(QStringLiteral("%1 of %2").arg(state.number).arg(state.count));
  dialog.bytes->setText(state.bytesKnown
                            ? QString::fromStdString(byteCountText(state.bytesCopied) + " of " +
                                                     byteCountText(state.totalBytes))
                            : QString());
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (state.dialog && state.dialog->stopPressed) state.stopPressed = true;
}

}  // namespace platform
