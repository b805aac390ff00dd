#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

namespace testing_support {

// How many rows the window's list of this name holds, or -1 without one.
inline int rowsOfList(QWidget& window, const char* name) {
  auto* view = window.findChild<QAbstractItemView*>(QString::fromLatin1(name));
  return view && view->model() ? view->model()->rowCount() : -1;
}

// Calls `atPaint` with the main window as its first paint begins, for as long as it lives.
class FirstMainPaint : public QObject {
 public:
  explicit FirstMainPaint(std::function<void(QWidget&)> atPaint) : atPaint_(std::move(atPaint)) {
    qApp->installEventFilter(this);
  }
  ~FirstMainPaint() override { qApp->removeEventFilter(this); }

  bool painted() const { return painted_; }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    auto* window = qobject_cast<QWidget*>(receiver);
    if (painted_ || event->type() != QEvent::Paint || !window || !window->isWindow() ||
        window->windowTitle() != QStringLiteral("Tarnwick"))
      return false;
    painted_ = true;
    atPaint_(*window);
    return false;
  }

 private:
  std::function<void(QWidget&)> atPaint_;
  bool painted_ = false;
};

}  // namespace testing_support
