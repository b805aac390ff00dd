#pragma once

#include <QAccessible>
#include <QWidget>

namespace platform {

// Qt may make an accessible interface for a widget while the widget is still being built,
// before the program's factory can recognise it, and keeps it for the widget's life. Called
// once the widget is whole, this drops such an interface, so the next query reaches the
// factory and gets the program's own kind.
template <typename Own>
void useOwnAccessible(QWidget* widget) {
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
  if (made && !dynamic_cast<Own*>(made))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace platform
