#!/usr/bin/env bash
# The program natively on Wayland, under weston (its X11 back end inside the harness's X
# server, so xdotool's real input reaches the compositor): clicks and double clicks on both
# fixed windows' title bars leave the program running and the windows their size and on the
# screen (weston can only hide a minimised window, so no Minimise is offered), a Copy made by
# keyboard alone goes through, and the keys that follow reach the main window at once,
# through a confirmation and after it. The main window's control menu, opened by its icon or
# by Alt+Space, closes it.
source "$(dirname "$0")/harness.sh"
# A failure inside $(...) ends the case too.
shopt -s inherit_errexit
e2e_setup "$1"
command -v weston >/dev/null || e2e_skip "weston is not installed"
command -v weston-debug >/dev/null || e2e_skip "weston-debug is not installed"
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null ||
  e2e_skip "Qt's Wayland plugin (qt6-wayland) is not installed"

export XDG_RUNTIME_DIR="$E2E_DIR/.runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export WAYLAND_DISPLAY=tarnwick-e2e
# No panel, so a stray click starts nothing; no key repeat, so a key held down is pressed
# once; --debug lets weston-debug read the scene graph, which tells where weston put each
# window.
printf '[core]\nidle-time=0\n[shell]\npanel-position=none\nlocking=false\n[keyboard]\nrepeat-rate=0\n' \
  >"$E2E_DIR/.weston.ini"
weston --backend=x11-backend.so --width=1024 --height=768 --socket="$WAYLAND_DISPLAY" \
  --config="$E2E_DIR/.weston.ini" --debug >"$E2E_DIR/.weston.log" 2>&1 &
E2E_WM_PID=$!
# Until its socket is there or it ends: on three processors shared with busy neighbours and
# the other desktop cases, weston took more than twenty seconds to start. Two minutes at most,
# well inside the case's time-out.
until=$((SECONDS + 120))
while [ ! -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && [ "$SECONDS" -lt "$until" ] &&
  kill -0 "$E2E_WM_PID" 2>/dev/null; do
  sleep 0.05
done
[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] ||
  e2e_fail "weston did not start: $(tail -n 5 "$E2E_DIR/.weston.log")"
compositor_window() { xdotool search --class '^weston' 2>/dev/null | head -n 1; }
e2e_wait_until compositor_window >/dev/null
output="$(compositor_window)"
output_x="$(e2e_window_value "$output" 'Absolute upper-left X')"
output_y="$(e2e_window_value "$output" 'Absolute upper-left Y')"

# "x1 y1 x2 y2" of the shown top-level window with the title, as weston placed it.
view_of() {
  timeout 5 weston-debug scene-graph 2>/dev/null |
    grep -A1 -F "top-level window '$1'" | sed -n 's/.*position: (\(-*[0-9]*\), \(-*[0-9]*\)) -> (\(-*[0-9]*\), \(-*[0-9]*\)).*/\1 \2 \3 \4/p' |
    head -n 1 || true
}

view_gone() { [ -z "$(view_of "$1")" ]; }

wait_view() { e2e_wait_view "$1" weston; }

size_of_view() {
  local x1 y1 x2 y2
  read -r x1 y1 x2 y2 <<<"$1"
  echo "$((x2 - x1))x$((y2 - y1))"
}

click_at() {  # x, y in the compositor's output; then more xdotool click options
  local x="$1" y="$2"
  shift 2
  xdotool mousemove $((output_x + x)) $((output_y + y)) sleep 0.1 click "$@" 1
  sleep 0.5
}

# Clicks and double clicks on the title bar: on the caption and at each given distance from
# its right end (where Qt's own title bar has its maximise button, 40); each time the window
# keeps its size and the program lives.
try_title_bar() {
  local title="$1" view size x1 y1 x2 y2 x from_right
  shift
  view="$(wait_view "$title")"
  size="$(size_of_view "$view")"
  read -r x1 y1 x2 y2 <<<"$view"
  for x in $(((x1 + x2) / 2)) $(for from_right in "$@"; do echo $((x2 - from_right)); done); do
    click_at "$x" $((y1 + 10))
    click_at "$x" $((y1 + 10)) --repeat 2 --delay 80
    e2e_expect_running "$title title bar"
    [ "$(size_of_view "$(wait_view "$title")")" = "$size" ] ||
      e2e_fail "$title: $(size_of_view "$(view_of "$title")"), not $size"
  done
  echo "$size"
}

e2e_start_on_wayland

# The main window's own close button takes the last 24 pixels; at 40 stood a Minimise that
# hid the window.
main_size="$(try_title_bar Tarnwick 75 60 40)"
[ "${main_size%x*}" = 464 ] || e2e_fail "main window $main_size wide, not 464"
# The harness gives the compositor's own window the X focus, as any desktop would; a click on
# the window's bare corner gives it weston's keyboard focus and no control the program's.
e2e_focus "$output"
read -r x1 y1 x2 y2 <<<"$(wait_view Tarnwick)"
click_at $((x2 - 3)) $((y2 - 3))
e2e_keys Tab Tab space Tab space
chooser_size="$(try_title_bar 'Copy File(s)...' 75 40)"
[ "${chooser_size%x*}" = 247 ] || e2e_fail "chooser $chooser_size wide, not 247"
e2e_keys Tab Down Return Tab space
e2e_wait_until test -e "$E2E_DIR/dest/a.txt"
e2e_wait_until view_gone 'Copy File(s)...'
[ "$(size_of_view "$(view_of Tarnwick)")" = "$main_size" ] || e2e_fail "main window resized"

# The keyboard is back in the main window as soon as the chooser is gone, with no click and no
# pause: keys select the file again and press Delete. The confirmation takes keys, and so does
# the main window once it closes: answered No, the next press of Delete asks again, and Yes
# deletes.
confirm='Delete The Selected Files'
e2e_keys shift+Tab space Tab Tab Tab Tab space
wait_view "$confirm" >/dev/null
e2e_keys Escape
e2e_wait_until view_gone "$confirm"
[ -e "$E2E_DIR/a.txt" ] || e2e_fail "a.txt deleted on No"
e2e_keys space
wait_view "$confirm" >/dev/null
e2e_keys Return
e2e_wait_until test ! -e "$E2E_DIR/a.txt"
[ -e "$E2E_DIR/dest/a.txt" ] || e2e_fail "the copy went with a.txt"
kill -0 "$E2E_PID" || e2e_fail "the program ended"

# Alt+Space opens the control menu, and its Close ends the program; so does a click on the
# window's icon, then Close. Close is pressed once the menu is on the screen: a key that comes
# before it goes to the window. weston grants a menu its grab only for the latest key event
# of all, so Alt+Space is held down until the menu shows: a window thread kept busy reads the
# press only after the release has come, and weston dismissed the menu it then opened.
menu_shown() { timeout 5 weston-debug scene-graph 2>/dev/null | grep -q "role xdg_popup"; }
xdotool keydown --delay 60 alt space
e2e_wait_until menu_shown
xdotool keyup --delay 60 alt space
e2e_keys c
e2e_wait_exit
e2e_start_on_wayland
read -r x1 y1 x2 y2 <<<"$(wait_view Tarnwick)"
click_at $((x1 + 12)) $((y1 + 12))
e2e_wait_until menu_shown
e2e_keys c
e2e_wait_exit
echo "wayland: ok"
