#!/usr/bin/env bash
# A copy that runs for more than a second shows its progress window over the chooser; Stop
# there ends the copy as a failure would: nothing at the destination, the chooser still open.
# The destination is slowed down, so that the copy lasts until Stop however fast the machine
# and its temporary directory: through bindfs answering a tenth of the time it would take well
# over a minute here.
source "$(dirname "$0")/harness.sh"
e2e_own_mounts "$0" "$@" || true
e2e_setup "$1"
why_not="$(e2e_why_no_slow_directory)"
[ -z "$why_not" ] || e2e_skip "a slowed-down destination: $why_not"
# Data all through: a copy skips holes, so a sparse file would be copied at once.
head -c 1G /dev/zero >"$E2E_DIR/big.bin"
e2e_slow_directory "$E2E_DIR/dest"
e2e_throttle
e2e_start

e2e_keys Tab Tab space Tab space
chooser="$(e2e_focus_window '^Copy File\(s\)\.\.\.$')"
e2e_keys Tab Down Return Tab Return
progress="$(e2e_focus_window '^Copying File\(s\)\.\.\.$')"
e2e_keys space
e2e_release
e2e_wait_window_gone '^Copying File\(s\)\.\.\.$'

xdotool search --onlyvisible --name '^Copy File\(s\)\.\.\.$' >/dev/null ||
  e2e_fail "the chooser closed"
[ -z "$(ls -A "$E2E_DIR/dest")" ] || e2e_fail "dest holds: $(ls -A "$E2E_DIR/dest")"
[ "$(stat -c %s "$E2E_DIR/big.bin")" = $((1 << 30)) ] || e2e_fail "the source changed"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "progress stop: ok"
