#include "platform/toolkit/windowsystem/WaylandClient.h"

#include <dlfcn.h>

#include <optional>

namespace platform {
namespace {

template <typename Function>
bool take(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

std::optional<WaylandClient> lookUp() {
  // RTLD_NOLOAD: found only when already loaded. The handle is kept, so the library stays
  // for the life of the process whatever Qt unloads.
  void* library = ::dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (!library) return std::nullopt;
  WaylandClient client{};
  const bool complete = take(library, "wl_display_roundtrip", client.displayRoundtrip) &&
                        take(library, "wl_proxy_marshal_flags", client.proxyMarshalFlags) &&
                        take(library, "wl_proxy_get_version", client.proxyGetVersion);
  if (!complete) return std::nullopt;
  return client;
}

}  // namespace

const WaylandClient* loadedWaylandClient() {
  // Looked up again until found: Qt may load its Wayland plugin after a first question.
  static std::optional<WaylandClient> found;
  if (!found) found = lookUp();
  return found ? &*found : nullptr;
}

}  // namespace platform
