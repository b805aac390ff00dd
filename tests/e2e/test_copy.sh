#!/usr/bin/env bash
# Copy through the chooser with real keys: one selected file goes into a subdirectory
# picked in the chooser, and stays where it was.
source "$(dirname "$0")/harness.sh"
e2e_setup "$1"
printf 'alpha\0bytes' >"$E2E_DIR/a.txt"
echo beta >"$E2E_DIR/b.txt"
mkdir "$E2E_DIR/dest"
e2e_start

# Drive list, directory list, then the file list: Space selects its first entry, a.txt.
e2e_keys Tab Tab space Tab space
chooser="$(e2e_focus_window '^Copy File\(s\)\.\.\.$')"
# In the directory list the working directory is highlighted; dest is the entry below it.
e2e_keys Tab Down Return Tab Return
e2e_wait_window_gone '^Copy File\(s\)\.\.\.$'

cmp -s "$E2E_DIR/a.txt" "$E2E_DIR/dest/a.txt" || e2e_fail "a.txt not copied whole"
[ ! -e "$E2E_DIR/dest/b.txt" ] || e2e_fail "b.txt was not selected"
[ "$(ls -A "$E2E_DIR/dest")" = a.txt ] || e2e_fail "dest holds: $(ls -A "$E2E_DIR/dest")"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "copy: ok"
