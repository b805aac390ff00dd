#include "platform/toolkit/ProgressWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <future>
#include <optional>
#include <vector>

#include "platform/Failure.h"
#include "platform/toolkit/FixedDialog.h"
#include "platform/toolkit/NameListModel.h"
#include "platform/toolkit/OwnAccessible.h"
#include "platform/toolkit/Twips.h"
#include "platform/toolkit/Window.h"
#include "platform/toolkit/WindowWaits.h"
#include "platform/toolkit/windowsystem/TitleBar.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr TwipsRect kClientArea{0, 0, 4800, 2475};
// The bar counts in tenths of a percent: fine enough to move on a large file, and a range
// that a screen reader turns into a percentage.
constexpr int kBarSteps = 1000;
// How often the window looks up from the wait for the disk.
constexpr std::chrono::milliseconds kWritingPoll{10};
constexpr const char* kWritingText = "Writing the files to the disk";
// How often, at most, the window takes its events while it is shown.
constexpr std::chrono::milliseconds kAnswerEvery{5};

QLabel* addLabel(QWidget* dialog, const char* name, int top) {
  auto* label = new QLabel(dialog);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(twipsToPixels(120), twipsToPixels(top), twipsToPixels(4560),
                     twipsToPixels(285));
  return label;
}

// The bar of the whole transfer, drawn as the style draws a progress bar. It repaints with
// every step, but tells a screen reader its progress only as SpokenProgress allows: a bar
// that reported each of its forty repaints a second would drown the reader, which then
// announced neither the window nor anything else while the copy ran.
class TransferBar : public QWidget {
 public:
  explicit TransferBar(QWidget* parent) : QWidget(parent), spoken_(Clock::now()) {
    setProperty("value", 0);
  }

  // Also while the value stands: a bar that stops short of its end, as the copy waits for the
  // disk, tells where it stopped once the pause is over, rather than what was told before.
  void setValue(int value) {
    if (value != value_) {
      value_ = value;
      setProperty("value", value);
      update();
    }
    if (const auto percent = spoken_.update(value_ * 100 / kBarSteps, Clock::now())) {
      QAccessibleValueChangeEvent event(this, *percent);
      QAccessible::updateAccessibility(&event);
    }
  }
  int value() const { return value_; }
  int spokenPercent() const { return spoken_.told(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionProgressBar option;
    option.initFrom(this);
    option.minimum = 0;
    option.maximum = kBarSteps;
    option.progress = value_;
    option.textVisible = true;
    option.text = QStringLiteral("%1%").arg(value_ * 100 / kBarSteps);
    option.textAlignment = Qt::AlignCenter;
    option.state |= QStyle::State_Horizontal;
    style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
  }

 private:
  int value_ = 0;
  SpokenProgress spoken_;
};

class TransferBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit TransferBarAccessible(TransferBar* bar)
      : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return QStringLiteral("%1%").arg(bar()->spokenPercent());
    return QAccessibleWidget::text(t);
  }
  QVariant currentValue() const override { return bar()->spokenPercent(); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  TransferBar* bar() const { return static_cast<TransferBar*>(widget()); }
};

QAccessibleInterface* transferBarAccessible(const QString& /*className*/, QObject* object) {
  if (auto* bar = dynamic_cast<TransferBar*>(object)) return new TransferBarAccessible(bar);
  return nullptr;
}

class ProgressDialog : public FixedDialog {
 public:
  ProgressDialog(QWidget* owner, const QString& caption)
      : FixedDialog(owner),
        file(addLabel(this, "lblFILE", 120)),
        place(addLabel(this, "lblPLACE", 480)),
        bytes(addLabel(this, "lblBYTES", 840)),
        bar(new TransferBar(this)),
        timeLeft(addLabel(this, "lblTIMELEFT", 1560)),
        stop(new QPushButton(QStringLiteral("Stop"), this)) {
    setObjectName(QStringLiteral("frmPROGRESS"));
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(twipsToPixels(kClientArea.width), twipsToPixels(kClientArea.height));
    file->setTextFormat(Qt::PlainText);
    static const bool accessibleInstalled = [] {
      QAccessible::installFactory(transferBarAccessible);
      return true;
    }();
    (void)accessibleInstalled;
    bar->setObjectName(QStringLiteral("barTRANSFER"));
    bar->setAccessibleName(QStringLiteral("Transferred"));
    useOwnAccessible<TransferBarAccessible>(bar);
    bar->setGeometry(twipsToPixels(120), twipsToPixels(1200), twipsToPixels(4560),
                     twipsToPixels(285));
    stop->setObjectName(QStringLiteral("btnSTOP"));
    stop->setAutoDefault(false);
    stop->setGeometry(twipsToPixels(1612), twipsToPixels(1980), twipsToPixels(1575),
                      twipsToPixels(375));
    stop->setFocus(Qt::OtherFocusReason);
    connect(stop, &QPushButton::clicked, this, [this] { stopPressed = true; });
  }

  QLabel* file;
  QLabel* place;
  QLabel* bytes;
  TransferBar* bar;
  QLabel* timeLeft;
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

// Once every file is in place, what is left is the disk's: nothing to count and nothing Stop
// could still undo.
void showWriting(ProgressDialog& dialog) {
  dialog.file->setText(QString::fromLatin1(kWritingText));
  dialog.place->clear();
  dialog.bytes->clear();
  dialog.timeLeft->clear();
  dialog.bar->setValue(kBarSteps);
  dialog.stop->setEnabled(false);
}

}  // namespace

std::optional<int> SpokenProgress::update(int percent, Clock::time_point now) {
  const bool movedOn = percent >= told_ + kStep || (percent == 100 && told_ != 100);
  const bool paused = percent != told_ && now - toldAt_ >= kPause;
  if (!movedOn && !paused) return std::nullopt;
  told_ = percent;
  toldAt_ = now;
  return percent;
}

Text timeLeftText(std::chrono::seconds left) {
  const auto count = [](long long n, const char* unit) {
    return "About " + std::to_string(n) + " " + unit + (n == 1 ? "" : "s") + " left";
  };
  const long long seconds = std::max<long long>(1, left.count());
  if (seconds < 60) return count(seconds, "second");
  if (seconds < 90 * 60) return count((seconds + 30) / 60, "minute");
  return count((seconds + 1800) / 3600, "hour");
}

struct ProgressWindow::State {
  QPointer<QWidget> owner;
  QString caption;
  ProgressTiming timing;
  PendingSize pendingSize;
  Clock::time_point started = Clock::now();
  Clock::time_point brought = started;
  Clock::time_point retold = started;
  Clock::time_point answered = started;
  QPointer<ProgressDialog> dialog;
  std::unique_ptr<InputBlocker> blocker;
  std::optional<ScopedWaitPump> pump;
  EventWait events;
  bool stopPressed = false;
  bool writing = false;
  // While the sizes are looked up as the window comes up: that lookup's wait serves this
  // window's pump, and a turn of it must not bring up a second window.
  bool comingUp = false;

  Text name;
  int number = 0;
  int count = 0;
  std::uint64_t bytesCopied = 0;
  std::uint64_t totalBytes = 0;
  bool bytesKnown = false;

  // The whole transfer: the files done in full, and the sum of every file's size, known
  // from the moment the window appears. Each file counts at its estimated size until its
  // copy tells the size it really has.
  std::uint64_t doneBytes = 0;
  std::uint64_t wholeBytes = 0;
  bool wholeKnown = false;
  std::vector<std::uint64_t> estimates;  // by place, counted from 0

  void measureWhole();
  void correctEstimate();
  Text timeLeft(Clock::time_point now) const;
  std::uint64_t wholeDone() const { return doneBytes + (bytesKnown ? bytesCopied : 0); }
};

void ProgressWindow::State::measureWhole() {
  estimates.assign(static_cast<size_t>(std::max(count, 0)), 0);
  wholeBytes = doneBytes;
  for (int place = std::max(number, 1); place <= count; ++place) {
    std::uint64_t size = 0;
    if (place == number && bytesKnown)
      size = totalBytes;
    else if (pendingSize)
      size = pendingSize(place);
    estimates[static_cast<size_t>(place - 1)] = size;
    wholeBytes += size;
  }
  wholeKnown = true;
}

void ProgressWindow::State::correctEstimate() {
  if (!wholeKnown || number < 1 || number > count) return;
  std::uint64_t& estimate = estimates[static_cast<size_t>(number - 1)];
  wholeBytes = wholeBytes - estimate + totalBytes;
  estimate = totalBytes;
}

// The rate over the whole transfer so far, which a single slow or fast file does not sway.
Text ProgressWindow::State::timeLeft(Clock::time_point now) const {
  const auto elapsed = std::chrono::duration<double>(now - started);
  const std::uint64_t done = wholeDone();
  if (now - started < timing.estimateAfter || done == 0 || elapsed.count() <= 0) return {};
  const double rate = static_cast<double>(done) / elapsed.count();
  const double left = static_cast<double>(wholeBytes - std::min(done, wholeBytes));
  return timeLeftText(std::chrono::seconds(static_cast<long long>(std::ceil(left / rate))));
}

ProgressWindow::ProgressWindow(const Window& over, const Text& caption, ProgressTiming timing,
                               PendingSize pendingSize)
    : state_(std::make_unique<State>()) {
  state_->owner = over.widget();
  state_->caption = displayText(caption);
  state_->timing = timing;
  state_->pendingSize = std::move(pendingSize);
  state_->pump.emplace(static_cast<WaitPump&>(*this));
}

ProgressWindow::~ProgressWindow() {
  close();
}

void ProgressWindow::close() {
  state_->pump.reset();
  state_->blocker.reset();
  if (ProgressDialog* dialog = state_->dialog) {
    dialog->closing = true;
    dialog->close();
    delete dialog;
  }
}

void ProgressWindow::whileWritingToDisk(const std::function<void()>& work) {
  state_->writing = true;
  std::future<void> done = std::async(std::launch::async, work);
  while (done.wait_for(kWritingPoll) != std::future_status::ready) keepUpToDate();
  done.get();
}

void ProgressWindow::beginFile(const Text& name, int number, int count) {
  // The file before this one was copied in full, or the transfer would have ended.
  if (state_->bytesKnown) state_->doneBytes += state_->totalBytes;
  state_->bytesCopied = 0;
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
  state_->correctEstimate();
  keepUpToDate();
  return !state_->stopPressed;
}

// The window thread waits for the copy here, handling each event as it comes: a screen
// reader reading the window as it appears waits on the program for every answer.
bool ProgressWindow::serve(std::chrono::milliseconds most) {
  keepUpToDate();
  state_->events.serve(most, state_->dialog ? EventWait::Input::Taken : EventWait::Input::Held);
  if (state_->dialog && state_->dialog->stopPressed) state_->stopPressed = true;
  return !state_->stopPressed;
}

void ProgressWindow::wake() {
  state_->events.wake();
}

// Called between stretches of the copy, so it must cost next to nothing until the window
// is due: then it shows where the transfer stands and lets the window repaint, take Stop and
// answer a screen reader, which waits on the program for each thing it reads.
void ProgressWindow::keepUpToDate() {
  State& state = *state_;
  const Clock::time_point now = Clock::now();
  bool appeared = false;
  if (!state.dialog) {
    if (state.comingUp || now - state.started < state.timing.showAfter) return;
    state.comingUp = true;
    try {
      state.measureWhole();
    } catch (...) {
      state.comingUp = false;
      throw;
    }
    state.comingUp = false;
    state.dialog = new ProgressDialog(state.owner, state.caption);
    state.blocker = std::make_unique<InputBlocker>(state.dialog);
    makeCaptionOnly(*state.dialog);
    state.dialog->show();
    appeared = true;
  }
  const bool repaint = appeared || now - state.brought >= state.timing.repaintEvery;
  const bool retell = appeared || now - state.retold >= state.timing.retellEvery;
  if (!repaint && !retell && now - state.answered < kAnswerEvery) return;
  state.answered = now;
  ProgressDialog& dialog = *state.dialog;
  if (state.writing) {
    showWriting(dialog);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  if (repaint) {
    state.brought = now;
    const std::uint64_t done = std::min(state.wholeDone(), state.wholeBytes);
    dialog.bar->setValue(state.wholeBytes == 0
                             ? 0
                             : static_cast<int>(static_cast<double>(done) * kBarSteps /
                                                static_cast<double>(state.wholeBytes)));
  }
  if (retell) {
    state.retold = now;
    dialog.file->setText(displayText(state.name));
    dialog.place->setText(QStringLiteral("%1 of %2").arg(state.number).arg(state.count));
    dialog.bytes->setText(state.bytesKnown
                              ? QString::fromStdString(byteCountText(state.bytesCopied) + " of " +
                                                       byteCountText(state.totalBytes))
                              : QString());
    dialog.timeLeft->setText(QString::fromStdString(state.timeLeft(now)));
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (state.dialog && state.dialog->stopPressed) state.stopPressed = true;
}

}  // namespace platform
