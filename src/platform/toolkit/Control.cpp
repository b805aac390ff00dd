/*
 * Ties a control to a Qt widget that its parent widget owns: once Qt deletes the widget, showing
 * and focusing do nothing.
 */
#include "platform/toolkit/Control.h"

#include <QWidget>

#include "platform/toolkit/Window.h"

namespace platform {

void Control::attach(QWidget* widget, const char* name, const Text& accessibleName,
                     TwipsRect rect) {
  widget_ = widget;
  widget->setObjectName(QString::fromLatin1(name));
  widget->setAccessibleName(QString::fromStdString(accessibleName));
  widget->setGeometry(twipsToPixels(rect.left), twipsToPixels(rect.top), twipsToPixels(rect.width),
                      twipsToPixels(rect.height));
}

QWidget* Control::widget() const {
  // The cast holds because attach() stores a QWidget; the result is null before that and after the
  // widget's deletion.
  return static_cast<QWidget*>(widget_.data());
}

void Control::setVisible(bool visible) {
  if (widget()) widget()->setVisible(visible);
}

bool Control::hasFocus() const {
  return widget() && widget()->hasFocus();
}

void Control::setFocus() {
  if (widget()) widget()->setFocus(Qt::OtherFocusReason);
}

void setTabOrder(std::initializer_list<const Control*> controls) {
  const Control* previous = nullptr;
  for (const Control* control : controls) {
    // Links neighbours in list order: A, B, C gives A to B, then B to C; a single control links
    // nothing.
    if (previous) QWidget::setTabOrder(previous->widget(), control->widget());
    previous = control;
  }
}

QWidget* windowWidget(const Window& window) {
  return window.widget();
}

}  // namespace platform
