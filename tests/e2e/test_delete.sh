#!/usr/bin/env bash
# Delete through real X input: two files selected with the keyboard, the confirmation
# answered Yes, and only those two files leave the disk.
source "$(dirname "$0")/harness.sh"
e2e_setup "$1"
for name in a.txt b.txt c.txt; do echo "content of $name" >"$E2E_DIR/$name"; done
e2e_start

# Focus starts on the drive list; two Tabs reach the file list, whose first entry becomes
# current. Space selects a.txt, two Downs and Space select c.txt.
e2e_keys Tab Tab space Down Down space
# Four Tabs from the file list reach Delete.
e2e_keys Tab Tab Tab Tab space
confirmation="$(e2e_focus_window '^Delete The Selected Files$')"
e2e_keys Return
e2e_wait_window_gone '^Delete The Selected Files$'

e2e_wait_until test ! -e "$E2E_DIR/c.txt"
[ ! -e "$E2E_DIR/a.txt" ] || e2e_fail "a.txt is still there"
[ "$(cat "$E2E_DIR/b.txt")" = "content of b.txt" ] || e2e_fail "b.txt was touched"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "delete: ok"
