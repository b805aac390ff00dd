/*
 * Gives a window a title bar drawn as a child widget on Wayland, and does nothing on other
 * platforms. addOwnTitleBar makes the window frameless, puts the bar at its top and makes room
 * below it, by margins for a laid-out window and by moving the controls for a fixed one. From then
 * on the bar watches its window through an event filter, which keeps caption and width in step,
 * and hands a drag to the window system.
 */
#include "platform/toolkit/TitleBar.h"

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

// Matches by prefix, so that variants such as "wayland-egl" count too.
bool titleBarIsTheProgramsOwn() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

class TitleBar : public QWidget {
 public:
  TitleBar(QWidget& window, TitleButtons buttons) : QWidget(&window), caption_(new QLabel(this)) {
    setObjectName(QLatin1String(kTitleBarName));
    setAutoFillBackground(true);
    caption_->setAlignment(Qt::AlignCenter);
    // A caption may hold a file name, and as plain text any markup in it shows as typed.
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
    resize(window.width(), height());
  }

 protected:
  // Returns false throughout, so the window still handles each event itself; the bar just follows
  // along.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::WindowTitleChange)
      caption_->setText(parentWidget()->windowTitle());
    if (watched == parent() && event->type() == QEvent::Resize)
      resize(parentWidget()->width(), height());
    return false;
  }

  // Accepted whatever the button, so the press does not travel on to the window beneath. The move
  // is left to the window system, as a Wayland client cannot place its own window; the handle is
  // null until the native window exists.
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
    // A click here leaves the keyboard focus on the control that had it.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, act);
    layout->addWidget(button);
  }

  QLabel* caption_;
};

}  // namespace

// A second call finds the bar by its object name and changes nothing, so the controls are not
// pushed down twice.
void addOwnTitleBar(QWidget& window, TitleButtons buttons) {
  if (!titleBarIsTheProgramsOwn() ||
      window.findChild<QWidget*>(QLatin1String(kTitleBarName), Qt::FindDirectChildrenOnly))
    return;
  // Gathered before the bar is made, or the bar would be among the controls moved down.
  const QList<QWidget*> controls =
      window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  // Read first because setWindowFlags hides the window; it is shown again at the end if it was
  // visible.
  const bool visible = window.isVisible();
  // The hints for a window manager's buttons would put Qt's title bar back.
  window.setWindowFlags((window.windowFlags() & Qt::WindowType_Mask) | Qt::FramelessWindowHint);
  auto* bar = new TitleBar(window, buttons);
  const int below = bar->height();
  if (QLayout* layout = window.layout()) {
    // A laid-out window, such as a message box, lays its controls out below the bar and
    // sizes itself to hold both.
    const QMargins margins = window.contentsMargins();
    window.setContentsMargins(margins.left(), margins.top() + below, margins.right(),
                              margins.bottom());
    layout->activate();
  } else {
    // With a bar 31 pixels high, a control at y 10 goes to 41 and a window 200 high becomes 231.
    // Child windows are skipped, since their positions are not relative to this one.
    for (QWidget* control : controls)
      if (!control->isWindow()) control->move(control->x(), control->y() + below);
    window.setFixedSize(window.width(), window.height() + below);
  }
  bar->move(0, 0);
  bar->show();
  if (visible) window.show();
}

}  // namespace platform
