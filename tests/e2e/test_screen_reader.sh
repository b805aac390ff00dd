#!/usr/bin/env bash
# The program as a screen reader finds it over a real AT-SPI bus: windows and their controls,
# the chosen drive, no hidden pending list, file entries selected through the accessibility
# interface and a Copy carried out with them, and a long copy's progress read and stopped.
source "$(dirname "$0")/harness.sh"
e2e_own_mounts "$0" "$@" || true
e2e_setup "$1"

e2e_accessibility_bus
reader() { e2e_reader "$@"; }

echo "content of a" >"$E2E_DIR/a.txt"
echo "content of b" >"$E2E_DIR/b.txt"
# The destination lies behind bindfs, so the long copy runs for seconds even where the
# temporary directory is a tmpfs: time for the reader to read its progress and press Stop. (It
# is not slowed down further: a window that waits on its copy answers the bus too late.)
why_not="$(e2e_why_no_slow_directory)"
[ -z "$why_not" ] || e2e_skip "a destination behind bindfs: $why_not"
head -c 1G /dev/zero >"$E2E_DIR/big.bin"
e2e_slow_directory "$E2E_DIR/dest"
e2e_start
reader main "$(df --output=target "$E2E_DIR" | tail -n 1)"

# Copy b.txt alone, chosen and pressed through the accessibility interface.
reader select b.txt
reader press Tarnwick Copy
reader chooser 'Copy File(s)...'
e2e_focus_window '^Copy File\(s\)\.\.\.$' >/dev/null
e2e_keys Tab Down Return
reader press 'Copy File(s)...' OK
reader gone 'Copy File(s)...'
[ "$(ls "$E2E_DIR/dest")" = b.txt ] || e2e_fail "dest holds: $(ls "$E2E_DIR/dest")"
[ "$(cat "$E2E_DIR/dest/b.txt")" = "content of b" ] || e2e_fail "dest/b.txt changed"

# A long copy: its progress window read out, its bar moving, Stop pressed by the reader.
reader select big.bin
reader press Tarnwick Copy
e2e_focus_window '^Copy File\(s\)\.\.\.$' >/dev/null
e2e_keys Tab Down Return
reader press 'Copy File(s)...' OK
reader progress 'Copying File(s)...' big.bin
reader gone 'Copying File(s)...'
reader chooser 'Copy File(s)...'
[ "$(ls "$E2E_DIR/dest")" = b.txt ] || e2e_fail "dest holds: $(ls "$E2E_DIR/dest")"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "screen reader: ok"
