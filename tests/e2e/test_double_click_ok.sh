#!/usr/bin/env bash
# A double click on the chooser's OK, with real X input: the first click copies and closes
# the chooser; the second lands where OK was, on the main window's Done, which OK covers at
# the designed places. It must not reach Done: the program goes on, with the file copied.
source "$(dirname "$0")/harness.sh"
e2e_setup "$1"
echo alpha >"$E2E_DIR/a.txt"
mkdir "$E2E_DIR/dest"
e2e_start

e2e_keys Tab Tab space Tab space
chooser="$(e2e_focus_window '^Copy File\(s\)\.\.\.$')"
e2e_keys Tab Down Return

# The centre of OK (240, 2400, 1575 x 375 twips in the chooser's client area), and Done's
# rectangle (1680, 2520, 1215 x 375 twips in the main window's), in screen pixels.
chooser_x="$(e2e_window_value "$chooser" 'Absolute upper-left X')"
chooser_y="$(e2e_window_value "$chooser" 'Absolute upper-left Y')"
main_x="$(e2e_window_value "$E2E_WINDOW" 'Absolute upper-left X')"
main_y="$(e2e_window_value "$E2E_WINDOW" 'Absolute upper-left Y')"
ok_x=$((chooser_x + (240 + 1575 / 2) / 15))
ok_y=$((chooser_y + (2400 + 375 / 2) / 15))
done_left=$((main_x + 1680 / 15)) done_top=$((main_y + 2520 / 15))
[ "$ok_x" -ge "$done_left" ] && [ "$ok_x" -lt $((done_left + 1215 / 15)) ] &&
  [ "$ok_y" -ge "$done_top" ] && [ "$ok_y" -lt $((done_top + 375 / 15)) ] ||
  e2e_skip "OK ($ok_x,$ok_y) does not lie over Done here: the case shows nothing"

xdotool mousemove "$ok_x" "$ok_y" click --repeat 2 --delay 120 1
e2e_wait_window_gone '^Copy File\(s\)\.\.\.$'
sleep 1
e2e_expect_running "a double click on OK"
cmp -s "$E2E_DIR/a.txt" "$E2E_DIR/dest/a.txt" || e2e_fail "a.txt not copied"

# After the interval the main window takes clicks again: Done, clicked, ends the program.
xdotool mousemove "$((done_left + 20))" "$((done_top + 10))" click 1
e2e_wait_exit
echo "double click on OK: ok"
