/*
 * Takes a visible window's content off a Wayland compositor by sending two requests on the surface
 * Qt made for it, and leaves Qt's own state of the window alone.
 */
#include "platform/toolkit/windowsystem/SurfaceUnmap.h"

#include <qpa/qplatformnativeinterface.h>
#include <wayland-client-protocol.h>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "platform/toolkit/windowsystem/WaylandClient.h"

namespace platform {

void unmapBeforeHiding(QWidget& window) {
  QWindow* handle = window.windowHandle();
  // A widget not yet created natively has no handle. The prefix test accepts both "wayland" and
  // "wayland-egl".
  if (!handle || !window.isVisible() ||
      !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
    return;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  auto* surface = native
                      ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", handle))
                      : nullptr;
  const WaylandClient* client = loadedWaylandClient();
  if (!surface || !client) return;
  // A null buffer unmaps the surface; Qt then destroys its role and the surface as usual.
  auto* proxy = reinterpret_cast<wl_proxy*>(surface);
  client->proxyMarshalFlags(proxy, WL_SURFACE_ATTACH, nullptr, client->proxyGetVersion(proxy), 0,
                            nullptr, 0, 0);
  // An attached buffer is only pending state until a commit applies it, so the attach alone would
  // leave the window on screen.
  client->proxyMarshalFlags(proxy, WL_SURFACE_COMMIT, nullptr, client->proxyGetVersion(proxy), 0);
}

}  // namespace platform
