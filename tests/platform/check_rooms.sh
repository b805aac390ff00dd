#!/usr/bin/env bash
# Each room of the source may use only what its folder says it may: the handlers see neither
# Qt nor the OS, the file services no window code, and only the window-system glue speaks to
# X11 or Wayland below Qt. Prints every include that breaks a rule, and fails if there is one.
set -u
src="${1:?usage: check_rooms.sh SRC_DIR}"
cd "$src" || exit 2
broken=0

# forbid DESCRIPTION PATTERN EXCLUDED_FOLDER FOLDERS...: no include in the folders matches.
forbid() {
  local description="$1" pattern="$2" excluded="$3"
  shift 3
  local hits
  hits=$(grep -rnE --include='*.h' --include='*.cpp' "$pattern" "$@" 2>/dev/null |
    { if [ -n "$excluded" ]; then grep -v "^$excluded/"; else cat; fi; })
  if [ -n "$hits" ]; then
    printf '%s:\n%s\n' "$description" "$hits"
    broken=1
  fi
}

system_headers='^#include <(Q|qpa/|xcb/|wayland-|sys/|unistd\.h|fcntl\.h|dirent\.h|libmount|libudev|acl/|attr/|linux/)'
forbid "app, browse, commands and chooser reach Qt and the OS only through platform" \
  "$system_headers" "" app browse commands chooser
forbid "the file services know nothing of windows" \
  '^#include ("platform/toolkit/|<Q(Widget|Application|GuiApplication|Window|Timer|Event|Object)|<xcb/|<wayland-)' \
  "" platform/files
forbid "the toolkit speaks to X11 and Wayland only in its window-system glue" \
  '^#include <(xcb/|wayland-|qpa/)|QNativeInterface' "platform/toolkit/windowsystem" platform/toolkit

[ "$broken" -eq 0 ] && echo "every room keeps to what it may use"
exit "$broken"
