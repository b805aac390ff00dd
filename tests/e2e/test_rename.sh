#!/usr/bin/env bash
# Rename through real X input: a file selected with the keyboard, a new name typed over the
# old one in the prompt, and the file found under that name on the disk.
source "$(dirname "$0")/harness.sh"
e2e_setup "$1"
for name in a.txt b.txt; do echo "content of $name" >"$E2E_DIR/$name"; done
e2e_start

# Two Tabs reach the file list, whose first entry becomes current; Space selects a.txt.
# Three Tabs from the file list reach Re-Name.
e2e_keys Tab Tab space
e2e_keys Tab Tab Tab space
prompt="$(e2e_focus_window '^Re-Name File To$')"
# The field opens holding the old name, all of it selected: typing replaces it.
e2e_type "new name.txt"
e2e_keys Return
e2e_wait_window_gone '^Re-Name File To$'

e2e_wait_until test -e "$E2E_DIR/new name.txt"
[ "$(cat "$E2E_DIR/new name.txt")" = "content of a.txt" ] || e2e_fail "new name.txt holds the wrong file"
[ ! -e "$E2E_DIR/a.txt" ] || e2e_fail "a.txt is still there"
[ "$(cat "$E2E_DIR/b.txt")" = "content of b.txt" ] || e2e_fail "b.txt was touched"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "rename: ok"
