#include "platform/toolkit/windowsystem/WaylandTeardown.h"

#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>
#include <QGuiApplication>

namespace platform {

void completeWaylandReads() {
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  auto* display = native
                      ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
                      : nullptr;
  // A compositor that has gone fails the roundtrip at once; there is nothing left to read.
  if (display) wl_display_roundtrip(display);
}

}  // namespace platform
