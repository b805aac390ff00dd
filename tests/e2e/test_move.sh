#!/usr/bin/env bash
# Move through the chooser with real keys: two selected files go into a subdirectory picked
# in the chooser and leave the directory they came from.
source "$(dirname "$0")/harness.sh"
e2e_setup "$1"
echo alpha >"$E2E_DIR/a.txt"
echo beta >"$E2E_DIR/b.txt"
echo gamma >"$E2E_DIR/c.txt"
mkdir "$E2E_DIR/dest"
e2e_start

# In the file list: select a.txt, skip b.txt, select c.txt; then Move.
e2e_keys Tab Tab space Down Down space Tab Tab space
chooser="$(e2e_focus_window '^Move File\(s\)\.\.\.$')"
e2e_keys Tab Down Return Tab space
e2e_wait_window_gone '^Move File\(s\)\.\.\.$'

[ "$(cat "$E2E_DIR/dest/a.txt")" = alpha ] || e2e_fail "a.txt not moved"
[ "$(cat "$E2E_DIR/dest/c.txt")" = gamma ] || e2e_fail "c.txt not moved"
[ ! -e "$E2E_DIR/a.txt" ] && [ ! -e "$E2E_DIR/c.txt" ] || e2e_fail "a source stayed"
[ "$(cat "$E2E_DIR/b.txt")" = beta ] || e2e_fail "b.txt was touched"
[ ! -e "$E2E_DIR/dest/b.txt" ] || e2e_fail "b.txt was not selected"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "move: ok"
