#include "platform/toolkit/windowsystem/TitleBar.h"

#include "platform/toolkit/windowsystem/WindowManagerHints.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

namespace platform {
namespace {

constexpr char kTitleBarName[] = "titleBar";
// The width of the line a window draws around itself where no window manager draws one.
constexpr int kFrameWidth = 1;

bool onWayland() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

class TitleBar : public QWidget {
 public:
  TitleBar(QWidget& window, TitleButtons buttons, int frame)
      : QWidget(&window), caption_(new QLabel(this)), frame_(frame) {
    setObjectName(QLatin1String(kTitleBarName));
    setAutoFillBackground(true);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setTextFormat(Qt::PlainText);
    QFont bold = caption_->font();
    bold.setBold(true);
    caption_->setFont(bold);
    caption_->setText(window.windowTitle());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 4, 2);
    layout->setSpacing(2);
    layout->addWidget(caption_, 1);
    if (buttons == TitleButtons::MinimiseAndClose) {
      addButton(layout, "btnMINIMISE", "Minimise", QStyle::SP_TitleBarMinButton,
                [&window] { window.showMinimized(); });
      addButton(layout, "btnCLOSE", "Close", QStyle::SP_TitleBarCloseButton,
                [&window] { window.close(); });
    }
    window.installEventFilter(this);
    setFixedHeight(fontMetrics().height() + 14);
    fitWidth();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::WindowTitleChange)
      caption_->setText(parentWidget()->windowTitle());
    if (watched == parent() && event->type() == QEvent::Resize) fitWidth();
    // Drawn before the window's own painting, over the background and under its controls.
    if (watched == parent() && event->type() == QEvent::Paint && frame_ > 0) {
      QPainter painter(parentWidget());
      painter.setPen(palette().color(QPalette::Dark));
      painter.drawRect(parentWidget()->rect().adjusted(0, 0, -1, -1));
    }
    return false;
  }

  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (event->button() == Qt::LeftButton && window()->windowHandle())
      window()->windowHandle()->startSystemMove();
  }
  // A title bar of a window that keeps its size has nothing to do on a double click.
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
  }

 private:
  template <typename Act>
  void addButton(QHBoxLayout* layout, const char* name, const char* spoken,
                 QStyle::StandardPixmap icon, Act act) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(QString::fromLatin1(spoken));
    button->setIcon(style()->standardIcon(icon, nullptr, this));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, act);
    layout->addWidget(button);
  }

  void fitWidth() { setGeometry(frame_, frame_, parentWidget()->width() - 2 * frame_, height()); }

  QLabel* caption_;
  int frame_;
};

// With a frame of the given width (none on Wayland, where the compositor draws none round
// any window).
void addTitleBar(QWidget& window, TitleButtons buttons, int frame) {
  if (window.findChild<QWidget*>(QLatin1String(kTitleBarName), Qt::FindDirectChildrenOnly)) return;
  const QList<QWidget*> controls =
      window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  const bool visible = window.isVisible();
  // The hints for a window manager's buttons would put Qt's title bar back. On X11 the
  // window manager's hints are written apart from Qt's flags (WindowManagerHints.h).
  if (onWayland())
    window.setWindowFlags((window.windowFlags() & Qt::WindowType_Mask) | Qt::FramelessWindowHint);
  auto* bar = new TitleBar(window, buttons, frame);
  const int below = frame + bar->height();
  if (QLayout* layout = window.layout()) {
    // A laid-out window, such as a message box, lays its controls out inside the frame,
    // below the bar, and sizes itself to hold them all.
    window.setContentsMargins(window.contentsMargins() + QMargins(frame, below, frame, frame));
    layout->activate();
  } else {
    for (QWidget* control : controls)
      if (!control->isWindow()) control->move(control->x() + frame, control->y() + below);
    window.setFixedSize(window.width() + 2 * frame, window.height() + below + frame);
  }
  bar->show();
  if (visible) window.show();
}

}  // namespace

void addOwnTitleBar(QWidget& window, TitleButtons buttons) {
  if (onWayland()) addTitleBar(window, buttons, 0);
}

void makeCaptionOnly(QWidget& window) {
  if (onWayland()) {
    addTitleBar(window, TitleButtons::None, 0);
  } else if (windowManagerRuns()) {
    addTitleBar(window, TitleButtons::None, kFrameWidth);
    askForNoDecorations(window);
  } else {
    askForCaptionOnly(window);
  }
  askToSkipTaskBar(window);
}

}  // namespace platform
