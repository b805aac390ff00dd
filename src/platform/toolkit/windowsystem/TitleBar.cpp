#include "platform/toolkit/windowsystem/TitleBar.h"

#include "platform/toolkit/windowsystem/WindowManagerHints.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace platform {
namespace {

constexpr char kTitleBarName[] = "titleBar";
// Set on a dialog that has no designed place and is centred over its owner each time it shows.
constexpr char kCentred[] = "centredOverOwner";
// The width of the line a window draws around itself where no window manager draws one.
constexpr int kFrameWidth = 1;

bool onWayland() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Whether a window minimised from its own title bar can be had back. An X11 window manager
// keeps it in its task list; on Wayland the compositor would have to say it can minimise
// (xdg-shell's window-manager capabilities), and the toolkit passes no such word on, so
// there it is not offered: sway cannot minimise at all, and weston hides the window where
// only its window switcher finds it again.
bool mayMinimise() {
  return !onWayland();
}

// The caption as a screen reader reads it; the bar itself draws it, in the style's look.
class CaptionLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {}
};

// The height of the bar in the window's own pixels: that of the title bars the window
// manager draws over the program's other windows, or would draw over a new one, so the two
// sit alike at any scale of the screen, or else the widget style's own. Never lower than its
// caption: scaled alone, the program writes larger than the window manager.
int barHeight(const QWidget& window, const QWidget& bar) {
  const auto inWindowPixels = [&window, &bar](int title) {
    return std::max(static_cast<int>(std::lround(title / window.devicePixelRatioF())),
                    bar.fontMetrics().height());
  };
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (other == &window || !other->isVisible()) continue;
    if (const int title = windowManagersTitleHeight(*other); title > 0)
      return inWindowPixels(title);
  }
  if (const int title = windowManagersNewTitleHeight(); title > 0) return inWindowPixels(title);
  QStyleOptionTitleBar option;
  option.initFrom(&bar);
  option.titleBarFlags = Qt::Window | Qt::WindowTitleHint;
  return bar.style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, &bar);
}

class TitleBar : public QWidget {
 public:
  TitleBar(QWidget& window, TitleButtons buttons, int frame)
      : QWidget(&window), caption_(new CaptionLabel(this)), frame_(frame) {
    setObjectName(QLatin1String(kTitleBarName));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setText(window.windowTitle());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(1);
    if (buttons == TitleButtons::ControlMenu) addControlMenu(layout, window);
    layout->addWidget(caption_, 1);
    if (buttons == TitleButtons::ControlMenu && mayMinimise())
      addButton(layout, "btnMINIMISE", "Minimise", QStyle::SP_TitleBarMinButton,
                [&window] { window.showMinimized(); });
    if (buttons != TitleButtons::None)
      addButton(layout, "btnCLOSE", "Close", QStyle::SP_TitleBarCloseButton,
                [&window] { window.close(); });
    window.installEventFilter(this);
    setFixedHeight(barHeight(window, *this));
    for (QToolButton* button : findChildren<QToolButton*>())
      button->setFixedSize(height() - 2, height() - 2);
    fitWidth();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != parent()) return false;
    switch (event->type()) {
      case QEvent::WindowTitleChange:
        caption_->setText(parentWidget()->windowTitle());
        update();
        break;
      case QEvent::Resize:
        fitWidth();
        break;
      case QEvent::ActivationChange:
      case QEvent::WindowStateChange:
        update();
        break;
      case QEvent::Paint:
        // Drawn before the window's own painting, over the background and under its controls.
        if (frame_ > 0) paintFrame();
        break;
      default:
        break;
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
    QStyleOptionTitleBar option = styleOption();
    style()->drawComplexControl(QStyle::CC_TitleBar, &option, &painter, this);
  }

 private:
  QStyleOptionTitleBar styleOption() const {
    QStyleOptionTitleBar option;
    option.initFrom(this);
    option.rect = rect();
    option.text = caption_->text();
    option.subControls = QStyle::SC_TitleBarLabel;
    option.titleBarFlags = Qt::Window | Qt::WindowTitleHint;
    option.titleBarState = window()->windowState();
    if (window()->isActiveWindow()) {
      option.state |= QStyle::State_Active;
      option.titleBarState |= QStyle::State_Active;
    } else {
      option.state &= ~QStyle::State_Active;
    }
    return option;
  }

  void paintFrame() {
    QPainter painter(parentWidget());
    const QPalette::ColorGroup group =
        window()->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    painter.setPen(palette().color(group, QPalette::Dark));
    painter.drawRect(parentWidget()->rect().adjusted(0, 0, -1, -1));
  }

  template <typename Act>
  QToolButton* addButton(QHBoxLayout* layout, const char* name, const char* spoken,
                         QStyle::StandardPixmap icon, Act act) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(QString::fromLatin1(spoken));
    button->setIcon(style()->standardIcon(icon, nullptr, this));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, act);
    layout->addWidget(button);
    return button;
  }

  // The window's icon opens its control menu, as Alt+Space does from anywhere in it.
  void addControlMenu(QHBoxLayout* layout, QWidget& window) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("mnuCONTROL"));
    if (mayMinimise())
      menu->addAction(QStringLiteral("Mi&nimise"), &window, [&window] { window.showMinimized(); });
    QAction* close =
        menu->addAction(QStringLiteral("&Close"), &window, [&window] { window.close(); });
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    auto* icon = new QToolButton(this);
    icon->setObjectName(QStringLiteral("btnCONTROLMENU"));
    icon->setAccessibleName(QStringLiteral("Control menu"));
    icon->setIcon(window.windowIcon());
    icon->setAutoRaise(true);
    icon->setFocusPolicy(Qt::NoFocus);
    icon->setPopupMode(QToolButton::InstantPopup);
    icon->setMenu(menu);
    icon->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    layout->addWidget(icon);
    auto* opener = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), &window);
    opener->setContext(Qt::WindowShortcut);
    connect(opener, &QShortcut::activated, icon, &QToolButton::showMenu);
    auto* closer = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), &window);
    closer->setContext(Qt::WindowShortcut);
    connect(closer, &QShortcut::activated, &window, [&window] { window.close(); });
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
    // A window placed by its design keeps its client area at the designed place: the
    // bar and the frame go above and to the left of it.
    if (window.testAttribute(Qt::WA_Moved)) window.move(window.x() - frame, window.y() - below);
  }
  bar->show();
  if (visible) window.show();
}

}  // namespace

void addOwnTitleBar(QWidget& window, TitleButtons buttons) {
  if (onWayland()) {
    addTitleBar(window, buttons, 0);
  } else if (windowManagerRuns() && windowManagerIsOpenbox()) {
    addTitleBar(window, buttons, kFrameWidth);
    askForNoDecorations(window, buttons == TitleButtons::ControlMenu);
  }
}

void makeCaptionOnly(QWidget& window, TitleButtons buttons) {
  const bool placed = window.testAttribute(Qt::WA_Moved);
  if (onWayland()) {
    addTitleBar(window, buttons, 0);
  } else if (windowManagerRuns()) {
    addTitleBar(window, buttons, kFrameWidth);
    askForNoDecorations(window, false);
  } else {
    askForCaptionOnly(window, buttons == TitleButtons::Close);
  }
  if (!placed) {
    window.setProperty(kCentred, true);
    centreOverOwner(window);
  }
  askToSkipTaskBar(window);
}

void centreOverOwner(QWidget& dialog) {
  if (!dialog.property(kCentred).toBool()) return;
  QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
  if (!owner || !owner->isVisible()) return;
  if (QLayout* layout = dialog.layout()) layout->activate();
  const QSize size = dialog.size();
  QPoint place = owner->frameGeometry().center() - QPoint(size.width() / 2, size.height() / 2);
  if (const QScreen* screen = owner->screen()) {
    const QRect room = screen->availableGeometry();
    place.setX(
        std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - size.width())));
    place.setY(
        std::clamp(place.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
  }
  dialog.move(place);
}

}  // namespace platform
