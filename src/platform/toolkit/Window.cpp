#include "platform/toolkit/Window.h"

#include "platform/toolkit/WindowWaits.h"

#include "platform/toolkit/FixedDialog.h"
#include "platform/toolkit/OwnAccessible.h"
#include "platform/toolkit/ProgramIcon.h"
#include "platform/toolkit/windowsystem/TitleBar.h"
#include "platform/toolkit/windowsystem/WindowManagerHints.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIcon>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace platform {
namespace {

class MainWidget : public QWidget {
 public:
  MainWidget()
      : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                             Qt::WindowCloseButtonHint) {}

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange) keepDesignedState(*this, true);
    QWidget::changeEvent(event);
  }
};

// A window as a screen reader finds it: the main window a frame, a dialog a dialog, and in
// each only the controls a user can see, so a list kept hidden for the program's own use is
// not read out.
class WindowAccessible : public QAccessibleWidget {
 public:
  WindowAccessible(QWidget* window, QAccessible::Role role) : QAccessibleWidget(window, role) {}

  int childCount() const override { return static_cast<int>(shownControls().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QWidget*> controls = shownControls();
    if (index < 0 || index >= controls.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(controls.at(index));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child || !child->object() || !child->object()->isWidgetType()) return -1;
    return static_cast<int>(shownControls().indexOf(static_cast<QWidget*>(child->object())));
  }

 private:
  QList<QWidget*> shownControls() const {
    QList<QWidget*> controls;
    for (QObject* object : widget()->children()) {
      auto* control = qobject_cast<QWidget*>(object);
      if (control && !control->isWindow() && !control->isHidden()) controls.append(control);
    }
    return controls;
  }
};

QAccessibleInterface* windowAccessible(const QString& /*className*/, QObject* object) {
  if (auto* main = dynamic_cast<MainWidget*>(object))
    return new WindowAccessible(main, QAccessible::Window);
  if (auto* dialog = dynamic_cast<FixedDialog*>(object))
    return new WindowAccessible(dialog, QAccessible::Dialog);
  return nullptr;
}

class Disposal : public QObject {
 public:
  explicit Disposal(std::function<void()> destroy)
      : QObject(QCoreApplication::instance()), destroy_(std::move(destroy)) {}
  ~Disposal() override { destroy_(); }

 private:
  std::function<void()> destroy_;
};

}  // namespace

Window::Window(WindowStyle style, const Text& caption, TwipsRect clientArea, Window* owner) {
  static const bool accessibleInstalled = [] {
    QAccessible::installFactory(windowAccessible);
    return true;
  }();
  (void)accessibleInstalled;
  paintWindowsInWaits();
  QWidget* widget = nullptr;
  if (style == WindowStyle::Main) {
    widget = new MainWidget;
  } else {
    widget = new FixedDialog(owner ? owner->widget() : nullptr);
  }
  widget_ = widget;
  useOwnAccessible<WindowAccessible>(widget);
  widget->setAttribute(Qt::WA_DeleteOnClose, false);
  widget->setWindowTitle(QString::fromStdString(caption));
  // setGeometry places the client area, which is what the design gives; move() would place
  // the frame instead.
  widget->setGeometry(twipsToPixels(clientArea.left), twipsToPixels(clientArea.top),
                      twipsToPixels(clientArea.width), twipsToPixels(clientArea.height));
  widget->setFixedSize(twipsToPixels(clientArea.width), twipsToPixels(clientArea.height));
}

QWidget* Window::widget() const {
  return static_cast<QWidget*>(widget_.data());
}

Window::~Window() {
  if (modalLoop_) modalLoop_->quit();
  delete widget();
}

Text Window::caption() const {
  return widget_ ? widget()->windowTitle().toStdString() : Text();
}

void Window::setCaption(const Text& caption) {
  if (widget_) widget()->setWindowTitle(QString::fromStdString(caption));
}

void Window::show() {
  if (!widget_) return;
  if (auto* dialog = dynamic_cast<FixedDialog*>(widget()); dialog && !dialog->isVisible()) {
    makeCaptionOnly(*dialog);
  } else if (!widget()->isVisible()) {
    addOwnTitleBar(*widget(), TitleButtons::ControlMenu);
  }
  widget()->show();
  widget()->activateWindow();
  sendRequestsNow();
}

void Window::showModal() {
  if (!widget_ || unloaded_) return;
  widget()->setWindowModality(Qt::ApplicationModal);
  show();
  QEventLoop loop;
  modalLoop_ = &loop;
  // Nothing of this object may be touched once the loop returns: the window may be gone.
  loop.exec(QEventLoop::DialogExec);
}

namespace {

// Keeps the mouse buttons off a window for the double-click interval after a dialog over it
// closed: a double click on the dialog's last button would otherwise press whatever of the
// window lies under it once the dialog is gone.
class ClickGuard : public QObject {
 public:
  // Owned by the window, so it goes with it at the latest.
  explicit ClickGuard(QWidget* window) : QObject(window), window_(window) {
    since_.start();
    qApp->installEventFilter(this);
    QTimer::singleShot(QApplication::doubleClickInterval(), this, [this] { deleteLater(); });
  }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
      return false;
    const auto* widget = qobject_cast<QWidget*>(target);
    return widget && window_ && widget->window() == window_ &&
           since_.elapsed() < QApplication::doubleClickInterval();
  }

 private:
  QPointer<QWidget> window_;
  QElapsedTimer since_;
};

}  // namespace

void Window::unload() {
  if (unloaded_) return;
  unloaded_ = true;
  if (modalLoop_) {
    modalLoop_->quit();
    modalLoop_ = nullptr;
  }
  auto* dialog = dynamic_cast<FixedDialog*>(widget());
  if (dialog) dialog->closing = true;
  if (widget_) widget()->close();
  // The window it was over takes the keyboard back at once, whatever the window manager
  // would pick next.
  if (dialog && dialog->parentWidget()) {
    new ClickGuard(dialog->parentWidget()->window());
    dialog->parentWidget()->activateWindow();
  }
}

void Window::setProgramIcon() {
  if (widget_) widget()->setWindowIcon(programIcon());
}

void disposeLater(std::function<void()> destroy) {
  (new Disposal(std::move(destroy)))->deleteLater();
}

}  // namespace platform
