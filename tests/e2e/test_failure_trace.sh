#!/usr/bin/env bash
# A copy that fails says nothing on screen, as designed, and leaves one line on standard
# error: the operation, both paths and the OS's message. The destination is a directory
# made immutable, which even root cannot write into.
source "$(dirname "$0")/harness.sh"
e2e_setup "$1"
echo alpha >"$E2E_DIR/a.txt"
mkdir "$E2E_DIR/dest"
if ! chattr +i "$E2E_DIR/dest" 2>/dev/null; then
  echo "SKIP: the file system under ${TMPDIR:-/tmp} has no immutable flag (chattr +i)"
  exit 77
fi
trap 'chattr -i "$E2E_DIR/dest" 2>/dev/null; e2e_cleanup' EXIT
e2e_start

e2e_keys Tab Tab space Tab space
e2e_focus_window '^Copy File\(s\)\.\.\.$' >/dev/null
# OK: the transfer fails on its first file and ends there; the chooser stays open.
e2e_keys Tab Down Return Tab Return

expected="tarnwick: Copy $E2E_DIR/a.txt to $E2E_DIR/dest/a.txt: Operation not permitted"
e2e_wait_until grep -qxF "$expected" "$E2E_DIR/.stdout" ||
  e2e_fail "no trace line; the program said: $(cat "$E2E_DIR/.stdout")"
[ "$(grep -c "^tarnwick: " "$E2E_DIR/.stdout")" = 1 ] || e2e_fail "more than one line: $(cat "$E2E_DIR/.stdout")"
[ -z "$(ls -A "$E2E_DIR/dest")" ] || e2e_fail "dest holds: $(ls -A "$E2E_DIR/dest")"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "failure trace: ok"
