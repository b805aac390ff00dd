# The window cases under a real window manager, which a test_ script names: what the title
# bars offer and who draws them, as a user sees them and as a screen reader reads them; what
# the windows do when dragged by their caption or asked to maximise, go full screen or
# minimise; and where the keyboard focus goes when a dialog or the chooser closes. Only the
# window manager moves the focus here, except once at the start.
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

position_of() {
  echo "$(e2e_window_value "$1" 'Absolute upper-left X') $(e2e_window_value "$1" 'Absolute upper-left Y')"
}

# The window manager's frame round the window: "left right top bottom".
frame_extents() { xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g'; }

# The window manager draws its title bar over the window: the top of its frame is a title's
# height over its border.
# Each waits for the frame the window manager settles on, which it may change once the program
# has set its hints, however late on a busy machine.
expect_window_managers_title() {
  local left right top bottom
  for _ in $(seq 100); do
    read -r left right top bottom <<<"$(frame_extents "$1")"
    ((top >= bottom + 10)) && return 0
    sleep 0.05
  done
  e2e_fail "$2: no title bar of the window manager's: frame $left $right $top $bottom"
}

# The window manager draws no title bar over the window, at most a border.
expect_no_window_managers_title() {
  local left right top bottom
  for _ in $(seq 100); do
    read -r left right top bottom <<<"$(frame_extents "$1")"
    ((top <= left && top <= right && top <= bottom)) && return 0
    sleep 0.05
  done
  e2e_fail "$2: the window manager's title bar: frame $left $right $top $bottom"
}

# A window that holds its caption alone draws it itself in a bar across its top (read over
# the accessibility bus), asks the window manager for no decorations and the move alone, and
# stays out of the task bar. Prints the bar as screen_reader.py does: "x y width height".
expect_own_caption_bar() {
  local window="$1" caption="$2"
  expect_no_window_managers_title "$window" "$caption"
  [ "$(motif_field "$window" 3)" = 0x0 ] || e2e_fail "$caption decorations: $(motif_field "$window" 3)"
  [ "$(motif_field "$window" 2)" = 0x4 ] || e2e_fail "$caption functions: $(motif_field "$window" 2)"
  xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
    e2e_fail "$caption: $(xprop -id "$window" _NET_WM_STATE)"
  local bar bx by x y
  bar="$(e2e_reader caption_bar "$caption")"
  read -r bx by _ <<<"$bar"
  read -r x y <<<"$(position_of "$window")"
  # Inside the frame of a pixel, where the X server has the window: a program that takes the
  # window to lie elsewhere opens its menus elsewhere and tells a screen reader so too.
  [ "$((bx - x)) $((by - y))" = "1 1" ] || e2e_fail "$caption: caption bar at $bx $by, window at $x $y"
  echo "$bar"
}

# Drags the window by its caption bar and double clicks the bar: the window moves with the
# pointer, then stays as it is, its size kept and its keyboard focus.
expect_dragged_by() {
  local window="$1" bar="$2" size="$3" bx by bwidth bheight x y x0 y0 x1 y1
  read -r bx by bwidth bheight <<<"$bar"
  x=$((bx + bwidth / 2)) y=$((by + bheight / 2))
  read -r x0 y0 <<<"$(position_of "$window")"
  xdotool mousemove "$x" "$y" sleep 0.2 mousedown 1 sleep 0.2 mousemove $((x + 30)) $((y + 20)) \
    sleep 0.2 mousemove $((x + 60)) $((y + 40)) sleep 0.2 mouseup 1
  for _ in $(seq 100); do
    read -r x1 y1 <<<"$(position_of "$window")"
    [ "$((x1 - x0)) $((y1 - y0))" = "60 40" ] && break
    sleep 0.05
  done
  [ "$((x1 - x0)) $((y1 - y0))" = "60 40" ] ||
    e2e_fail "dragged by 60 40 from $x0 $y0, the window went to $x1 $y1"
  xdotool mousemove $((x + 60)) $((y + 40)) sleep 0.1 click --repeat 2 --delay 80 1
  sleep 0.6
  [ "$(position_of "$window") $(size_of "$window")" = "$x1 $y1 $size" ] ||
    e2e_fail "a double click on the caption made it $(position_of "$window") $(size_of "$window")"
  viewable "$window" || e2e_fail "a double click on the caption hid the window"
  e2e_wait_active "$window"
}

# Asks the window manager, as a user's key or menu would, to maximise the window and then to
# show it full screen; each time the window must come back to its size and the program live.
expect_keeps_size() {
  local window="$1" size="$2" state
  for state in maximized_vert,maximized_horz fullscreen; do
    wmctrl -i -r "$window" -b add,"$state"
    sleep 0.6
    # However long the program and the window manager take to settle it.
    for _ in $(seq 100); do
      [ "$(size_of "$window")" = "$size" ] &&
        ! xprop -id "$window" _NET_WM_STATE | grep -qi -e MAXIMIZED -e FULLSCREEN && break
      sleep 0.05
    done
    kill -0 "$E2E_PID" || e2e_fail "the program ended when asked for $state"
    [ "$(size_of "$window")" = "$size" ] || e2e_fail "$state: size $(size_of "$window"), not $size"
    ! xprop -id "$window" _NET_WM_STATE | grep -qi -e MAXIMIZED -e FULLSCREEN ||
      e2e_fail "$state: still $(xprop -id "$window" _NET_WM_STATE)"
  done
}

# The program's own caption bar, read over the accessibility bus, has these buttons (their
# spoken names, left to right) and no other.
expect_bar_buttons() {  # caption, buttons...
  local caption="$1" found
  shift
  found="$(e2e_reader caption_bar_buttons "$caption" | paste -sd' ')"
  [ "$found" = "$*" ] || e2e_fail "$caption: its caption bar holds buttons '$found', not '$*'"
}

# The colour of a pixel of the screen, #RRGGBB.
pixel_at() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p' | tail -n 1
}

# The colour of a caption bar, beside its caption and clear of its buttons.
bar_colour() {  # bar "x y width height"
  local bx by bwidth bheight
  read -r bx by bwidth bheight <<<"$1"
  pixel_at $((bx + bwidth / 5)) $((by + bheight / 2))
}

# An own caption bar, drawn in the widget style's title-bar look, stands out from its
# window's background while the window is active. Prints its colour.
expect_active_bar() {  # bar "x y width height", what
  local bx by bwidth bheight active background
  read -r bx by bwidth bheight <<<"$1"
  active="$(bar_colour "$1")"
  background="$(pixel_at $((bx + 3)) $((by + bheight + 3)))"
  [ "$active" != "$background" ] || e2e_fail "$2: the active caption bar is $active, as the window"
  echo "$active"
}

# An own caption bar of a window that has lost the keyboard to another looks otherwise, once
# the program has repainted it, however long that takes it.
expect_inactive_bar() {  # bar "x y width height", its active colour, what
  for _ in $(seq 100); do
    [ "$(bar_colour "$1")" != "$2" ] && return 0
    sleep 0.05
  done
  e2e_fail "$3: the caption bar stays $2 once another window is active"
}

# The bar looks active again, once repainted.
expect_active_again() {  # bar "x y width height", its active colour, what
  for _ in $(seq 100); do
    [ "$(bar_colour "$1")" = "$2" ] && return 0
    sleep 0.05
  done
  e2e_fail "$3: the caption bar is not active again: $(bar_colour "$1"), not $2"
}

# The stacking order as the window manager reports it, bottom first.
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g'; }

# A dialog without a place of its own in the design stands over the middle of the window it
# belongs to, to a pixel, and above it.
expect_centred_over() {  # dialog, owner, what
  local dialog="$1" owner="$2" dx dy mx my left right top bottom ox oy
  read -r dx dy <<<"$(position_of "$dialog")"
  read -r mx my <<<"$(position_of "$owner")"
  read -r left right top bottom <<<"$(frame_extents "$owner")"
  ox=$((mx - left + (left + right + $(e2e_window_value "$owner" Width)) / 2))
  oy=$((my - top + (top + bottom + $(e2e_window_value "$owner" Height)) / 2))
  ((dx >= 0 && dy >= 0)) || e2e_fail "$3 at $dx $dy, off the screen"
  local cx=$((dx + $(e2e_window_value "$dialog" Width) / 2))
  local cy=$((dy + $(e2e_window_value "$dialog" Height) / 2))
  ((cx - ox <= 1 && ox - cx <= 1 && cy - oy <= 1 && oy - cy <= 1)) ||
    e2e_fail "$3: its middle at $cx $cy, the main window's at $ox $oy"
  local order
  order="$(stacking)"
  [[ "$order" == *"$(printf '0x%x' "$owner")"*"$(printf '0x%x' "$dialog")"* ]] ||
    e2e_fail "$3 stacked below the main window: $order"
}

# The chooser's client area, below its own caption bar and inside its frame of a pixel, lies
# where the design puts it on the screen: 2595 and 1620 twips, 173 and 108 pixels.
expect_chooser_at_its_place() {  # chooser, its bar "x y width height"
  local x y bheight
  read -r x y <<<"$(position_of "$1")"
  bheight="$(cut -d' ' -f4 <<<"$2")"
  [ "$((x + 1)) $((y + 1 + bheight))" = "173 108" ] ||
    e2e_fail "the chooser's client area at $((x + 1)) $((y + 1 + bheight)), not at 173 108"
}

# The rename prompt stands over the middle of the main window, and it keeps its width for a
# name of 244 characters (which scrolls in its field), on the screen. Starts on Drive1 with
# the long name first in the file list and report.txt second; touches no file and ends the
# program.
expect_fixed_rename_prompt() {  # main window
  local main="$1" prompt short_width width x
  e2e_keys Tab Tab Down space Tab Tab Tab space
  prompt="$(e2e_wait_window '^Re-Name File To$')"
  e2e_wait_active "$prompt"
  expect_centred_over "$prompt" "$main" "the rename prompt"
  short_width="$(e2e_window_value "$prompt" Width)"
  e2e_keys Escape
  e2e_wait_window_gone '^Re-Name File To$'
  e2e_wait_active "$main"
  e2e_keys shift+Tab shift+Tab shift+Tab space Up space Tab Tab Tab space
  prompt="$(e2e_wait_window '^Re-Name File To$')"
  e2e_wait_active "$prompt"
  width="$(e2e_window_value "$prompt" Width)"
  [ "$width" = "$short_width" ] ||
    e2e_fail "the rename prompt is $width wide for the long name, $short_width for report.txt"
  read -r x _ <<<"$(position_of "$prompt")"
  ((x >= 0 && x + width <= 1024)) || e2e_fail "the rename prompt runs off the screen: $x, $width wide"
  e2e_keys Escape
  e2e_wait_window_gone '^Re-Name File To$'
  e2e_wait_active "$main"
  e2e_keys Tab Tab Tab space
  e2e_wait_exit
  [ -e "$E2E_DIR/report.txt" ] && [ -e "$E2E_DIR/$LONG_NAME" ] || e2e_fail "a file was renamed"
}

# A name of 244 characters that sorts before report.txt.
LONG_NAME="$(printf 'a%.0s' $(seq 240)).txt"

window_manager_cases() {
  e2e_setup "$1"
  command -v wmctrl >/dev/null || e2e_skip "wmctrl is not installed"
  e2e_window_manager "$2"
  e2e_accessibility_bus
  touch "$E2E_DIR/report.txt"
  e2e_start
  local main="$E2E_WINDOW"
  local bar main_bar="" main_active=""

  # The main window: menu, minimise and close in its title bar; nothing to maximise it with.
  # openbox keeps a place for a maximise button wherever a minimise button stands and draws
  # an inert one there, so under openbox the window draws that title bar itself.
  local functions decorations
  functions="$(motif_field "$main" 2)"
  decorations="$(motif_field "$main" 3)"
  has_bit "$functions" $MWM_FUNC_MINIMIZE || e2e_fail "main: no minimise function"
  has_bit "$functions" $MWM_FUNC_CLOSE || e2e_fail "main: no close function"
  ! has_bit "$functions" $MWM_FUNC_MAXIMIZE || e2e_fail "main: maximise function"
  if [ "$2" = openbox ]; then
    expect_no_window_managers_title "$main" main
    [ "$decorations" = 0x0 ] || e2e_fail "main decorations: $decorations"
    bar="$(e2e_reader caption_bar Tarnwick)"
    expect_bar_buttons Tarnwick 'Control menu' Minimise Close
    # Its client area stays at its designed place, 1095 and 1515 twips.
    local x y
    read -r x y <<<"$(position_of "$main")"
    [ "$((x + 1)) $((y + 1 + $(cut -d' ' -f4 <<<"$bar")))" = "73 101" ] ||
      e2e_fail "main: client area at $((x + 1)) $((y + 1 + $(cut -d' ' -f4 <<<"$bar")))"
    expect_keeps_size "$main" "$(size_of "$main")"
    main_bar="$bar"
    main_active="$(expect_active_bar "$bar" main)"
    # The control menu behind the icon minimises the window.
    local bx by
    read -r bx by _ _ <<<"$bar"
    xdotool mousemove $((bx + 10)) $((by + 10)) click 1
    sleep 0.5
    e2e_keys n
  else
    expect_window_managers_title "$main" main
    e2e_reader no_caption_bar Tarnwick
    has_bit "$decorations" $MWM_DECOR_MENU || e2e_fail "main: no window menu"
    has_bit "$decorations" $MWM_DECOR_MINIMIZE || e2e_fail "main: no minimise button"
    ! has_bit "$decorations" $MWM_DECOR_MAXIMIZE || e2e_fail "main: maximise button"
    ! allowed_actions "$main" | grep -q _NET_WM_ACTION_MAXIMIZE || e2e_fail "main: $(allowed_actions "$main")"
    expect_keeps_size "$main" 464x199
    xdotool windowminimize "$main"
  fi
  allowed_actions "$main" | grep -q _NET_WM_ACTION_CLOSE || e2e_fail "main: $(allowed_actions "$main")"
  allowed_actions "$main" | grep -q _NET_WM_ACTION_MINIMIZE || e2e_fail "main: $(allowed_actions "$main")"

  # It was minimised, and comes back.
  e2e_wait_until bash -c "! xwininfo -id $main | grep -q IsViewable"
  wmctrl -i -a "$main"
  e2e_wait_until viewable "$main"
  e2e_wait_active "$main"

  # The chooser: its caption alone, in its own bar, owned by the main window, out of the
  # task bar; it can be moved by the bar, nothing else.
  e2e_keys Tab Tab space Tab space
  local chooser size
  chooser="$(e2e_wait_window '^Copy File\(s\)\.\.\.$')"
  e2e_wait_active "$chooser"
  bar="$(expect_own_caption_bar "$chooser" 'Copy File(s)...')"
  expect_bar_buttons 'Copy File(s)...'
  expect_chooser_at_its_place "$chooser" "$bar"
  xprop -id "$chooser" WM_TRANSIENT_FOR | grep -q "$(printf '0x%x' "$main")" ||
    e2e_fail "chooser: $(xprop -id "$chooser" WM_TRANSIENT_FOR)"
  ! allowed_actions "$chooser" | grep -q _NET_WM_ACTION_MAXIMIZE ||
    e2e_fail "chooser: $(allowed_actions "$chooser")"
  # Its designed client area below the bar, in the program's frame of a pixel.
  size="$((247 + 2))x$((188 + $(cut -d' ' -f4 <<<"$bar") + 2))"
  [ "$(size_of "$chooser")" = "$size" ] || e2e_fail "chooser: $(size_of "$chooser"), not $size"
  expect_active_bar "$bar" chooser >/dev/null
  [ -z "$main_bar" ] || expect_inactive_bar "$main_bar" "$main_active" main
  expect_dragged_by "$chooser" "$bar" "$size"
  # It stays modal: a click on the main window, clear of the chooser, leaves it the keyboard.
  local main_x main_y
  read -r main_x main_y <<<"$(position_of "$main")"
  xdotool mousemove $((main_x + 40)) $((main_y + 60)) click 1
  sleep 0.5
  e2e_wait_active "$chooser"
  expect_keeps_size "$chooser" "$size"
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
  # About from there, over the middle of the main window; its own close button closes it,
  # and the focus is back, on About; and again, with OK.
  e2e_keys Tab Tab Tab Tab space
  local about
  about="$(e2e_wait_window '^About: Tarnwick Version 95$')"
  e2e_wait_active "$about"
  bar="$(expect_own_caption_bar "$about" 'About: Tarnwick Version 95')"
  expect_bar_buttons 'About: Tarnwick Version 95' Close
  expect_centred_over "$about" "$main" About
  local bx by bwidth bheight
  read -r bx by bwidth bheight <<<"$bar"
  xdotool mousemove $((bx + bwidth - bheight / 2 - 2)) $((by + bheight / 2)) click 1
  e2e_wait_window_gone '^About: Tarnwick Version 95$'
  e2e_wait_active "$main"
  e2e_keys space
  about="$(e2e_wait_window '^About: Tarnwick Version 95$')"
  e2e_wait_active "$about"
  bar="$(expect_own_caption_bar "$about" 'About: Tarnwick Version 95')"
  expect_dragged_by "$about" "$bar" "$(size_of "$about")"
  e2e_keys Return
  e2e_wait_window_gone '^About: Tarnwick Version 95$'
  e2e_wait_active "$main"
  # Done, reached by keyboard alone, ends the program.
  e2e_keys Tab space
  e2e_wait_exit
  [ -e "$E2E_DIR/report.txt" ] || e2e_fail "a file was touched"
  touch "$E2E_DIR/$LONG_NAME"
  e2e_start
  expect_fixed_rename_prompt "$E2E_WINDOW"
  rm "$E2E_DIR/$LONG_NAME"
  progress_window_case
  echo "window manager $2: ok"
}

# Where the dialogs open under a window manager that places windows by rules of its own
# (KWin, mutter): the rename prompt keeps its width and the prompts stand over the middle of
# the main window, the chooser's client area lies at its designed place, and About too stands
# over the middle of the main window, never at the screen's corner.
placement_cases() {
  e2e_setup "$1"
  e2e_window_manager "$2"
  e2e_accessibility_bus
  touch "$E2E_DIR/report.txt" "$E2E_DIR/$LONG_NAME"
  e2e_start
  expect_fixed_rename_prompt "$E2E_WINDOW"
  e2e_start
  local main="$E2E_WINDOW" chooser bar about
  e2e_keys Tab Tab space Tab space
  chooser="$(e2e_wait_window '^Copy File\(s\)\.\.\.$')"
  e2e_wait_active "$chooser"
  bar="$(e2e_reader caption_bar 'Copy File(s)...')"
  expect_chooser_at_its_place "$chooser" "$bar"
  e2e_keys Tab Tab Tab space
  e2e_wait_window_gone '^Copy File\(s\)\.\.\.$'
  e2e_wait_active "$main"
  e2e_keys Tab Tab Tab Tab space
  about="$(e2e_wait_window '^About: Tarnwick Version 95$')"
  e2e_wait_active "$about"
  expect_centred_over "$about" "$main" About
  e2e_keys Return
  e2e_wait_window_gone '^About: Tarnwick Version 95$'
  e2e_wait_active "$main"
  e2e_keys Tab space
  e2e_wait_exit
  echo "placement under $2: ok"
}

# A copy long enough to show its progress window, into a destination slowed down: the window
# manager draws no title bar over it and it has the keyboard until its Stop ends the copy; the
# chooser has it back. Its caption bar, drawn as the chooser's is, is not read over the
# accessibility bus: the window answers only between the slow writes.
progress_window_case() {
  local why_not
  why_not="$(e2e_why_no_slow_directory)"
  if [ -n "$why_not" ]; then
    echo "SKIP: the progress window, for want of a slowed-down destination: $why_not"
    return
  fi
  head -c 1G /dev/zero >"$E2E_DIR/big.bin"
  e2e_slow_directory "$E2E_DIR/dest"
  e2e_throttle
  e2e_start
  e2e_keys Tab Tab space Tab space
  local chooser progress
  chooser="$(e2e_wait_window '^Copy File\(s\)\.\.\.$')"
  e2e_wait_active "$chooser"
  local bar active
  bar="$(e2e_reader caption_bar 'Copy File(s)...')"
  active="$(expect_active_bar "$bar" chooser)"
  e2e_keys Tab Down Return Tab Return
  progress="$(e2e_wait_window '^Copying File\(s\)\.\.\.$')"
  e2e_wait_active "$progress"
  expect_inactive_bar "$bar" "$active" chooser
  expect_no_window_managers_title "$progress" progress
  [ "$(motif_field "$progress" 3)" = 0x0 ] || e2e_fail "progress decorations: $(motif_field "$progress" 3)"
  xprop -id "$progress" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
    e2e_fail "progress: $(xprop -id "$progress" _NET_WM_STATE)"
  e2e_keys space
  e2e_release
  e2e_wait_window_gone '^Copying File\(s\)\.\.\.$'
  e2e_wait_active "$chooser"
  expect_active_again "$bar" "$active" chooser
  [ -z "$(ls -A "$E2E_DIR/dest")" ] || e2e_fail "dest holds: $(ls -A "$E2E_DIR/dest")"
  rm "$E2E_DIR/big.bin"
}
