#!/usr/bin/env bash
# A copy that runs for more than a second shows its progress window over the chooser; Stop
# there ends the copy as a failure would: nothing at the destination, the chooser still open.
source "$(dirname "$0")/harness.sh"
e2e_setup "$1"
# Data all through (a copy skips holes, so a sparse file would be copied at once), and big
# enough that no disk here copies it in a second.
head -c 4G /dev/zero >"$E2E_DIR/big.bin"
mkdir "$E2E_DIR/dest"
e2e_start

e2e_keys Tab Tab space Tab space
chooser="$(e2e_focus_window '^Copy File\(s\)\.\.\.$')"
e2e_keys Tab Down Return Tab Return
progress="$(e2e_focus_window '^Copying File\(s\)\.\.\.$')"
e2e_keys space
e2e_wait_window_gone '^Copying File\(s\)\.\.\.$'

xdotool search --onlyvisible --name '^Copy File\(s\)\.\.\.$' >/dev/null ||
  e2e_fail "the chooser closed"
[ -z "$(ls -A "$E2E_DIR/dest")" ] || e2e_fail "dest holds: $(ls -A "$E2E_DIR/dest")"
[ "$(stat -c %s "$E2E_DIR/big.bin")" = $((4 << 30)) ] || e2e_fail "the source changed"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "progress stop: ok"
