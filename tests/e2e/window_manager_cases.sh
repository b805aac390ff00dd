# The window cases under a real window manager, which a test_ script names: what the title
# bars offer, what the windows do when asked to maximise, go full screen or minimise, and
# where the keyboard focus goes when a dialog or the chooser closes. Only the window manager
# moves the focus here, except once at the start.
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

# Motif hint bits, as window managers read them.
readonly MWM_FUNC_MINIMIZE=0x8 MWM_FUNC_MAXIMIZE=0x10 MWM_FUNC_CLOSE=0x20
readonly MWM_DECOR_MENU=0x10 MWM_DECOR_MINIMIZE=0x20 MWM_DECOR_MAXIMIZE=0x40

motif_field() {  # window, field: 1 flags, 2 functions, 3 decorations
  xprop -id "$1" _MOTIF_WM_HINTS | sed 's/.*= //' | cut -d, -f"$2" | tr -d ' '
}

has_bit() { (($1 & $2)); }

allowed_actions() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS; }

size_of() { echo "$(e2e_window_value "$1" Width)x$(e2e_window_value "$1" Height)"; }

viewable() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }

# Asks the window manager, as a user's key or menu would, to maximise the window and then to
# show it full screen; each time the window must come back to its size and the program live.
expect_keeps_size() {
  local window="$1" size="$2" state
  for state in maximized_vert,maximized_horz fullscreen; do
    wmctrl -i -r "$window" -b add,"$state"
    sleep 0.6
    kill -0 "$E2E_PID" || e2e_fail "the program ended when asked for $state"
    [ "$(size_of "$window")" = "$size" ] || e2e_fail "$state: size $(size_of "$window"), not $size"
    ! xprop -id "$window" _NET_WM_STATE | grep -qi -e MAXIMIZED -e FULLSCREEN ||
      e2e_fail "$state: still $(xprop -id "$window" _NET_WM_STATE)"
  done
}

window_manager_cases() {
  e2e_setup "$1"
  command -v wmctrl >/dev/null || e2e_skip "wmctrl is not installed"
  e2e_window_manager "$2"
  touch "$E2E_DIR/report.txt"
  e2e_start
  local main="$E2E_WINDOW"

  # The main window: menu, minimise and close; nothing to maximise it with.
  local functions decorations
  functions="$(motif_field "$main" 2)"
  decorations="$(motif_field "$main" 3)"
  has_bit "$functions" $MWM_FUNC_MINIMIZE || e2e_fail "main: no minimise function"
  has_bit "$functions" $MWM_FUNC_CLOSE || e2e_fail "main: no close function"
  ! has_bit "$functions" $MWM_FUNC_MAXIMIZE || e2e_fail "main: maximise function"
  has_bit "$decorations" $MWM_DECOR_MENU || e2e_fail "main: no window menu"
  has_bit "$decorations" $MWM_DECOR_MINIMIZE || e2e_fail "main: no minimise button"
  ! has_bit "$decorations" $MWM_DECOR_MAXIMIZE || e2e_fail "main: maximise button"
  allowed_actions "$main" | grep -q _NET_WM_ACTION_CLOSE || e2e_fail "main: $(allowed_actions "$main")"
  allowed_actions "$main" | grep -q _NET_WM_ACTION_MINIMIZE || e2e_fail "main: $(allowed_actions "$main")"
  ! allowed_actions "$main" | grep -q _NET_WM_ACTION_MAXIMIZE || e2e_fail "main: $(allowed_actions "$main")"
  expect_keeps_size "$main" 464x199

  # It can be minimised, and comes back.
  xdotool windowminimize "$main"
  e2e_wait_until bash -c "! xwininfo -id $main | grep -q IsViewable"
  wmctrl -i -a "$main"
  e2e_wait_until viewable "$main"
  e2e_wait_active "$main"

  # The chooser: its caption alone, owned by the main window, out of the task bar.
  e2e_keys Tab Tab space Tab space
  local chooser
  chooser="$(e2e_wait_window '^Copy File\(s\)\.\.\.$')"
  e2e_wait_active "$chooser"
  [ "$(motif_field "$chooser" 3)" = 0xa ] || e2e_fail "chooser decorations: $(motif_field "$chooser" 3)"
  [ "$(motif_field "$chooser" 2)" = 0x4 ] || e2e_fail "chooser functions: $(motif_field "$chooser" 2)"
  xprop -id "$chooser" WM_TRANSIENT_FOR | grep -q "$(printf '0x%x' "$main")" ||
    e2e_fail "chooser: $(xprop -id "$chooser" WM_TRANSIENT_FOR)"
  xprop -id "$chooser" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
    e2e_fail "chooser: $(xprop -id "$chooser" _NET_WM_STATE)"
  ! allowed_actions "$chooser" | grep -q _NET_WM_ACTION_MAXIMIZE ||
    e2e_fail "chooser: $(allowed_actions "$chooser")"
  expect_keeps_size "$chooser" 247x188
  # Some window managers offer minimise whatever the hints say; the chooser stays up.
  xdotool windowminimize "$chooser"
  sleep 0.6
  viewable "$chooser" || e2e_fail "the chooser was minimised"
  viewable "$main" || e2e_fail "the main window was minimised with the chooser"
  e2e_wait_active "$chooser"

  # Cancel: the focus is back in the main window, on Copy, without anyone handing it over.
  e2e_keys Tab Tab Tab space
  e2e_wait_window_gone '^Copy File\(s\)\.\.\.$'
  e2e_wait_active "$main"
  # About from there, then its OK: back again, on About.
  e2e_keys Tab Tab Tab Tab space
  local about
  about="$(e2e_wait_window '^About: Tarnwick Version 95$')"
  e2e_wait_active "$about"
  e2e_keys Return
  e2e_wait_window_gone '^About: Tarnwick Version 95$'
  e2e_wait_active "$main"
  # Done, reached by keyboard alone, ends the program.
  e2e_keys Tab space
  e2e_wait_exit
  [ -e "$E2E_DIR/report.txt" ] || e2e_fail "a file was touched"
  echo "window manager $2: ok"
}
