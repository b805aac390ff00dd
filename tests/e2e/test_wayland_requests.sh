#!/usr/bin/env bash
# The program natively on Wayland under sway, headless, where the compositor asks things of
# the fixed windows that weston never does: full screen, tiled, tabbed, resized, each a
# configure with a size and states. After each the program lives, each window keeps its
# designed size, and full screen is given back. Keys come from a virtual keyboard: a Copy
# through the chooser, and the keys after it reach the main window. sway cannot minimise a
# window, and the main window's own title bar, read over the accessibility bus, offers no
# Minimise.
source "$(dirname "$0")/harness.sh"
# A failure inside $(...) ends the case too.
shopt -s inherit_errexit
e2e_setup "$1"
command -v sway >/dev/null || e2e_skip "sway is not installed"
command -v swaymsg >/dev/null || e2e_skip "swaymsg is not installed"
command -v wtype >/dev/null || e2e_skip "wtype is not installed"
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null ||
  e2e_skip "Qt's Wayland plugin (qt6-wayland) is not installed"

# sway refuses to run as root: there it runs as nobody, in a runtime directory of its own
# that the program, still root, reaches as well.
runtime="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-sway-XXXXXX")"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || e2e_skip "setpriv is not installed (sway will not run as root)"
  chown nobody "$runtime"
  as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi
keyboard_pid=""
trap '[ -z "$keyboard_pid" ] || kill "$keyboard_pid" 2>/dev/null || true; e2e_cleanup; rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
unset WAYLAND_DISPLAY SWAYSOCK
printf 'output HEADLESS-1 resolution 1024x768\nxwayland disable\n' >"$runtime/sway.config"
(
  unset DISPLAY
  export WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 HOME="$runtime"
  exec "${as_user[@]}" sway -c "$runtime/sway.config" >"$E2E_DIR/.sway.log" 2>&1
) &
E2E_WM_PID=$!
sockets_up() {
  kill -0 "$E2E_WM_PID" 2>/dev/null || e2e_fail "sway ended: $(tail -n 5 "$E2E_DIR/.sway.log")"
  compgen -G "$runtime/sway-ipc.*.sock" >/dev/null && compgen -G "$runtime/wayland-*.lock" >/dev/null
}
e2e_wait_until sockets_up
SWAYSOCK="$(compgen -G "$runtime/sway-ipc.*.sock" | head -n 1)"
WAYLAND_DISPLAY="$(compgen -G "$runtime/wayland-*.lock" | head -n 1)"
WAYLAND_DISPLAY="${WAYLAND_DISPLAY%.lock}"
export SWAYSOCK WAYLAND_DISPLAY
# The socket is named by its whole path, so the program need not share nobody's runtime
# directory: Qt refuses one its user does not own and makes a runtime-root in TMPDIR instead.
if [ ${#as_user[@]} -gt 0 ]; then
  export XDG_RUNTIME_DIR="$E2E_DIR/.runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
e2e_wait_until swaymsg -t get_version >/dev/null

# With no input devices the seat has no keyboard, and one that comes with each wtype and goes
# with it is too late for its own first keys: one held for the whole case keeps the seat's
# keyboard, and the program's, in place.
wtype -s 3600000 2>"$E2E_DIR/.wtype.log" &
keyboard_pid=$!
sleep 0.3
kill -0 "$keyboard_pid" 2>/dev/null || e2e_fail "no virtual keyboard: $(cat "$E2E_DIR/.wtype.log")"

# "id width height fullscreen-mode" of the view with the title: sway's container id, then the
# window geometry the program gives sway (its own size, whatever container sway puts around
# it); empty when there is none.
view_of() {
  swaymsg -t get_tree | python3 -c '
import json, sys
def views(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from views(child)
for view in views(json.load(sys.stdin)):
    if view.get("pid") and view.get("name") == sys.argv[1]:
        print(view["id"], view["geometry"]["width"], view["geometry"]["height"],
              view["fullscreen_mode"])
        break
' "$1"
}

wait_view() { e2e_wait_view "$1" sway; }

view_gone() { [ -z "$(view_of "$1")" ]; }

keys() {  # xdotool-style key names, with shift+ for a shifted key
  local args=() key
  for key in "$@"; do
    case "$key" in
      shift+*) args+=(-M shift -k "${key#shift+}" -m shift) ;;
      *) args+=(-k "$key") ;;
    esac
    args+=(-s 60)
  done
  wtype "${args[@]}"
  sleep 0.3
}

# Each request, then what the window must be after it: its designed size, not full screen
# (a window asked to go full screen asks to leave it again), the program running.
requests=(
  "fullscreen enable"
  "floating disable"
  "layout tabbed"
  "fullscreen enable"
  "layout splith"
  "floating enable"
  "resize set 700 600"
  "fullscreen toggle"
)
try_requests() {
  local title="$1" designed id request view
  read -r id designed <<<"$(wait_view "$title")"
  for request in "${requests[@]}"; do
    swaymsg "[con_id=$id] $request" >/dev/null || e2e_fail "sway refused: $request"
    sleep 0.5
    for _ in $(seq 100); do
      view="$(view_of "$title" | cut -d ' ' -f 2-)"
      [ "$view" = "$designed" ] && break
      sleep 0.05
    done
    e2e_expect_running "$title, $request"
    [ "$view" = "$designed" ] || e2e_fail "$title, $request: $view, not $designed"
  done
  echo "$designed"
}

e2e_accessibility_bus
e2e_start_on_wayland

buttons="$(e2e_reader caption_bar_buttons Tarnwick | paste -sd' ')"
[ "$buttons" = "Control menu Close" ] || e2e_fail "the main window's title bar holds: $buttons"
main="$(try_requests Tarnwick)"
shown() { view_of "$1" | cut -d ' ' -f 2-; }
[ "${main%% *}" = 464 ] || e2e_fail "main window $main, not 464 wide"
# sway gives a new window the keyboard: from the drive list to the file, then Copy.
keys Tab Tab space Tab space
chooser="$(try_requests 'Copy File(s)...')"
[ "${chooser%% *}" = 247 ] || e2e_fail "chooser $chooser, not 247 wide"
[ "$(shown Tarnwick)" = "$main" ] || e2e_fail "main window $(shown Tarnwick), not $main"

keys Tab Down Return Tab space
e2e_wait_until test -e "$E2E_DIR/dest/a.txt"
e2e_wait_until view_gone 'Copy File(s)...'
# The keyboard is back in the main window: the file selected again and deleted by keys.
keys shift+Tab space Tab Tab Tab Tab space
# A confirmation is kept as designed too, and still answers the keyboard after the requests.
try_requests 'Delete The Selected Files' >/dev/null
keys Return
e2e_wait_until test ! -e "$E2E_DIR/a.txt"
[ "$(shown Tarnwick)" = "$main" ] || e2e_fail "main window $(shown Tarnwick), not $main"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "wayland requests: ok"
