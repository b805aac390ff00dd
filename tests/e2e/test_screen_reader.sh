#!/usr/bin/env bash
# The program as a screen reader finds it over a real AT-SPI bus: windows and their controls,
# the chosen drive, no hidden pending list, file entries selected through the accessibility
# interface and a Copy carried out with them, and a long copy's progress read and stopped.
source "$(dirname "$0")/harness.sh"
e2e_setup "$1"

python=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import pyatspi' 2>/dev/null; then
    python="$candidate"
    break
  fi
done
[ -n "$python" ] || e2e_skip "no python3 with pyatspi"
command -v dbus-daemon >/dev/null || e2e_skip "dbus-daemon is not installed"
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || e2e_skip "at-spi2-core is not installed"

# A session bus of the test's own, the accessibility bus on it, switched on as a screen
# reader switches it on.
bus_info="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus_info")"
bus_pid="$(sed -n 2p <<<"$bus_info")"
trap 'kill "$bus_pid" 2>/dev/null; e2e_cleanup' EXIT
export NO_AT_BRIDGE=0
"$launcher" --launch-immediately >"$E2E_DIR/.atspi.log" 2>&1 &
bus_up() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null 2>&1
}
e2e_wait_until bus_up
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
  variant:boolean:true >/dev/null

reader() { "$python" "$(dirname "$0")/screen_reader.py" "$@" || e2e_fail "screen reader: $*"; }

echo "content of a" >"$E2E_DIR/a.txt"
echo "content of b" >"$E2E_DIR/b.txt"
# Data all through (a copy skips holes, so a sparse file would be copied at once), and big
# enough that its copy runs for seconds.
head -c 4G /dev/zero >"$E2E_DIR/big.bin"
mkdir "$E2E_DIR/dest"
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
