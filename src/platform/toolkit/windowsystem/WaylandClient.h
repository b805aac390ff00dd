#pragma once

#include <wayland-client-core.h>

namespace platform {

// The calls the program makes into the Wayland client library. The library is not linked:
// it is in the process only when Qt runs on Wayland, loaded by Qt's Wayland plugin, and the
// program takes its calls from there. So a start on X11 does not load it.
struct WaylandClient {
  decltype(&wl_display_roundtrip) displayRoundtrip;
  decltype(&wl_proxy_marshal_flags) proxyMarshalFlags;
  decltype(&wl_proxy_get_version) proxyGetVersion;
};

// The library's calls, or null when no Wayland client library is loaded (or it lacks one).
const WaylandClient* loadedWaylandClient();

}  // namespace platform
