#include "platform/toolkit/windowsystem/SurfaceUnmap.h"

#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace platform {

void unmapBeforeHiding(QWidget& window) {
  QWindow* handle = window.windowHandle();
  if (!handle || !window.isVisible() ||
      !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
    return;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  auto* surface = native
                      ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", handle))
                      : nullptr;
  if (!surface) return;
  // A null buffer unmaps the surface; Qt then destroys its role and the surface as usual.
  wl_surface_attach(surface, nullptr, 0, 0);
  wl_surface_commit(surface);
}

}  // namespace platform
