#!/usr/bin/env bash
# The main window of the real program: title, client size and place, no resizing, and Done
# reached by keyboard ends the program.
source "$(dirname "$0")/harness.sh"
e2e_setup "$1"
touch "$E2E_DIR/report.txt"
e2e_start

[ "$(xdotool getwindowname "$E2E_WINDOW")" = "Tarnwick" ] || e2e_fail "title"
[ "$(e2e_window_value "$E2E_WINDOW" Width)" = 464 ] || e2e_fail "width"
[ "$(e2e_window_value "$E2E_WINDOW" Height)" = 199 ] || e2e_fail "height"
[ "$(e2e_window_value "$E2E_WINDOW" 'Absolute upper-left X')" = 73 ] || e2e_fail "left"
[ "$(e2e_window_value "$E2E_WINDOW" 'Absolute upper-left Y')" = 101 ] || e2e_fail "top"
hints="$(xprop -id "$E2E_WINDOW" WM_NORMAL_HINTS)"
grep -q "minimum size: 464 by 199" <<<"$hints" || e2e_fail "minimum size: $hints"
grep -q "maximum size: 464 by 199" <<<"$hints" || e2e_fail "maximum size: $hints"

# Focus starts on the drive list; eight Tabs reach Done, and Space clicks it.
e2e_keys Tab Tab Tab Tab Tab Tab Tab Tab
kill -0 "$E2E_PID" || e2e_fail "ended before Done"
e2e_keys space
e2e_wait_exit
[ -e "$E2E_DIR/report.txt" ] || e2e_fail "a file was touched"
echo "main window: ok"
