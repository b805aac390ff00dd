#include "platform/toolkit/windowsystem/WaylandTeardown.h"

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>

#include "platform/toolkit/windowsystem/WaylandClient.h"

namespace platform {

void completeWaylandReads() {
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  auto* display = native
                      ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
                      : nullptr;
  const WaylandClient* client = loadedWaylandClient();
  // A compositor that has gone fails the roundtrip at once; there is nothing left to read.
  if (display && client) client->displayRoundtrip(display);
}

}  // namespace platform
