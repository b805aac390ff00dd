/*
 * Passes Qt's accessibility updates through one handler for the whole program, which drops a focus
 * event when its widget carries the property set here but lacks the keyboard.
 */
#include "platform/toolkit/windowsystem/AccessibleFocus.h"

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>
#include <QWidget>

namespace platform {
namespace {

constexpr char kOnlyWhileFocused[] = "tellsFocusOnlyWhileFocused";

QAccessible::UpdateHandler previousHandler = nullptr;

void dropFocusOfUnfocusedLists(QAccessibleEvent* event) {
  if (event->type() == QAccessible::Focus)
    if (auto* list = qobject_cast<QWidget*>(event->object());
        list && list->property(kOnlyWhileFocused).toBool() && !list->hasFocus())
      return;
  // Qt leaves its own bridge out once a handler is installed, so without an earlier handler the
  // event must be given to the bridge here.
  if (previousHandler) {
    previousHandler(event);
  } else if (QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration()) {
    if (QPlatformAccessibility* accessibility = integration->accessibility())
      accessibility->notifyAccessibilityUpdate(event);
  }
}

}  // namespace

void tellFocusOnlyWhileFocused(QWidget& list) {
  // Once only: a second installation would return this same handler as the previous one, and it
  // would call itself endlessly.
  static const bool installed = [] {
    previousHandler = QAccessible::installUpdateHandler(dropFocusOfUnfocusedLists);
    return true;
  }();
  (void)installed;
  list.setProperty(kOnlyWhileFocused, true);
}

}  // namespace platform
