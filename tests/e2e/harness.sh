# The end-to-end harness: the real tarnwick under Xvfb, driven by real X input.
# A case sources this file, calls e2e_start with the built program, acts through the e2e_*
# helpers, and checks what it finds on the disk and on the screen.
# Under Xvfb no window manager runs, so X focus does not follow windows: the harness gives a
# window the input focus itself, as a window manager would.

set -euo pipefail

E2E_PROGRAM=""
# What a program of a cross build runs through here (the build's emulator), or nothing.
read -ra E2E_EMULATOR <<<"${TARNWICK_EMULATOR:-}"
E2E_DIR=""
E2E_PID=""
E2E_XVFB_PID=""
E2E_WM_PID=""
E2E_BUS_PID=""
E2E_ATSPI_PID=""
E2E_SLOW_PID=""
E2E_SLOW_AT=""
E2E_THROTTLE_PID=""
E2E_DATA=""
E2E_ORCA_PID=""
E2E_SPEECH_PID=""

e2e_fail() {
  echo "FAIL: $*" >&2
  # What the program said last tells a crash or a failure trace from a slow window.
  if [ -s "${E2E_DIR:-}/.stdout" ]; then
    echo "the program's last words:" >&2
    tail -n 8 "$E2E_DIR/.stdout" | sed 's/^/  /' >&2
  fi
  exit 1
}

# Whether the pid still names a process of this case's: one below the test launcher's keeper,
# which every process the case starts stays below, even one that forks away from its parent.
# A pid noted when a process started may, once that process has ended, name a process of
# another test by now, which a signal from here must never reach. Run by hand, without the
# launcher, every pid noted counts as the case's.
e2e_ours() {
  local pid="$1" stat _
  [ -n "$pid" ] || return 1
  [ -n "${TARNWICK_TEST_KEEPER:-}" ] || return 0
  for _ in $(seq 64); do
    [ "$pid" = "$TARNWICK_TEST_KEEPER" ] && return 0
    read -r stat 2>/dev/null <"/proc/$pid/stat" || return 1
    # After the command's name in parentheses: the state, then the parent's pid.
    stat="${stat##*) }"
    stat="${stat#* }"
    pid="${stat%% *}"
    [ "$pid" -gt 1 ] 2>/dev/null || return 1
  done
  return 1
}

# Signals the process of the pid when it is still the case's own.
e2e_signal() {  # signal, pid
  e2e_ours "$2" && kill "$1" "$2" 2>/dev/null || true
}

# Ends what the case started, the program first and the X server last, and waits a moment for
# each to be gone; whatever still runs after that the test launcher ends.
e2e_cleanup() {
  local pid
  e2e_release
  if [ -n "$E2E_SLOW_PID" ]; then
    umount -l "$E2E_SLOW_AT" 2>/dev/null || true
    e2e_signal -TERM "$E2E_SLOW_PID"
  fi
  for pid in "$E2E_PID" "$E2E_ORCA_PID" "$E2E_SPEECH_PID" "$E2E_WM_PID" "$E2E_ATSPI_PID" "$E2E_BUS_PID" "$E2E_XVFB_PID"; do
    e2e_signal -TERM "$pid"
  done
  for pid in "$E2E_PID" "$E2E_ORCA_PID" "$E2E_SPEECH_PID" "$E2E_WM_PID" "$E2E_ATSPI_PID" "$E2E_BUS_PID" "$E2E_XVFB_PID"; do
    for _ in $(seq 40); do
      e2e_ours "$pid" && kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
  done
  if [ -n "$E2E_DIR" ]; then
    chmod -R u+rwx "$E2E_DIR" 2>/dev/null || true
    rm -rf "$E2E_DIR"
  fi
  [ -n "$E2E_DATA" ] && rm -rf "$E2E_DATA"
  true
}

# Starts an X server of its own and makes a fixture directory, the program's working
# directory: E2E_DIR.
e2e_setup() {
  E2E_PROGRAM="$(realpath "$1")"
  [ -x "$E2E_PROGRAM" ] || e2e_fail "no program at $1"
  trap e2e_cleanup EXIT
  # The case's buses are its own: nothing it starts reaches, or is started by, the session of
  # whoever runs the tests.
  unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
  E2E_DIR="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-e2e-XXXXXX")"
  # The files a copy replaces go to this run's own trash, never to the user's.
  E2E_DATA="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-e2e-data-XXXXXX")"
  export XDG_DATA_HOME="$E2E_DATA"
  local display_file="$E2E_DIR/.display"
  # -noreset: by default the server resets when its last client leaves, and a program that
  # connects during the reset fails to open the display (seen on busy machines when a case
  # starts the program a second time).
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
  E2E_XVFB_PID=$!
  # Until it names its display or ends: on a busy machine Xvfb alone takes seconds to start,
  # and on one processor shared with the desktop cases' compositors, tens of seconds. Two
  # minutes at most, well inside the case's time-out.
  local until=$((SECONDS + 120))
  while [ ! -s "$display_file" ] && [ "$SECONDS" -lt "$until" ] &&
    kill -0 "$E2E_XVFB_PID" 2>/dev/null; do
    sleep 0.05
  done
  [ -s "$display_file" ] || e2e_fail "Xvfb did not start"
  export DISPLAY=":$(cat "$display_file")"
  rm -f "$display_file"
  for _ in $(seq 400); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
  done
  xdpyinfo >/dev/null 2>&1 || e2e_fail "Xvfb on $DISPLAY takes no connection"
  unset QT_QPA_PLATFORM
  export QT_QPA_PLATFORM=xcb
  # A session bus, as every desktop has; without one, the program would launch one of its own
  # through the X server, which outlives the program.
  if command -v dbus-daemon >/dev/null; then
    e2e_session_bus
  else
    export DBUS_SESSION_BUS_ADDRESS=disabled:
  fi
}

# Starts the program in the fixture directory and waits for its main window: E2E_WINDOW.
e2e_start() {
  (cd "$E2E_DIR" && exec "${E2E_EMULATOR[@]}" "$E2E_PROGRAM" >"$E2E_DIR/.stdout" 2>&1) &
  E2E_PID=$!
  E2E_WINDOW="$(e2e_focus_window '^Tarnwick$')"
}

# Starts the program natively on Wayland in the case's directory, beside a file to copy and a
# directory to copy it to; the compositor finds its windows, not X.
e2e_start_on_wayland() {
  touch "$E2E_DIR/a.txt"
  mkdir -p "$E2E_DIR/dest"
  (cd "$E2E_DIR" && QT_QPA_PLATFORM=wayland exec "${E2E_EMULATOR[@]}" "$E2E_PROGRAM" >"$E2E_DIR/.stdout" 2>&1) &
  E2E_PID=$!
}

# Under a Wayland compositor, where X sees no window of the program: waits up to twenty seconds
# for the case's own view_of to tell of the window with the title, and prints what it tells.
e2e_wait_view() {  # title, the compositor's name
  local view=""
  for _ in $(seq 400); do
    view="$(view_of "$1")"
    [ -n "$view" ] && break
    sleep 0.05
  done
  [ -n "$view" ] || e2e_fail "$2 shows no window '$1'"
  echo "$view"
}

# Fails the case, with what the program said last, when it no longer runs.
e2e_expect_running() {  # what was just done
  kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "$1: the program ended: $(tail -n 3 "$E2E_DIR/.stdout")"
}

# Prints the id of the first visible window whose name matches the pattern, waiting up to
# twenty seconds for it.
e2e_wait_window() {
  local pattern="$1" id=""
  for _ in $(seq 400); do
    id="$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)"
    [ -n "$id" ] && break
    sleep 0.05
  done
  [ -n "$id" ] || e2e_fail "no window named $pattern"
  echo "$id"
}

# Waits until no visible window's name matches the pattern.
e2e_wait_window_gone() {
  local pattern="$1"
  for _ in $(seq 400); do
    xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  e2e_fail "window $pattern still shown"
}

# Waits for a window named by the pattern, gives it the focus and prints its id.
e2e_focus_window() {
  local id
  id="$(e2e_wait_window "$1")"
  e2e_focus "$id"
  echo "$id"
}

e2e_focus() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.2
}

# Types keys (xdotool key names) into the focused window, one after the other.
e2e_keys() {
  xdotool key --delay 60 "$@"
  sleep 0.3
}

e2e_type() {
  xdotool type --delay 40 "$1"
  sleep 0.3
}

# Waits up to twenty seconds for the program to end; fails when it does not.
e2e_wait_exit() {
  for _ in $(seq 400); do
    kill -0 "$E2E_PID" 2>/dev/null || {
      E2E_PID=""
      return 0
    }
    sleep 0.05
  done
  e2e_fail "the program did not end (line ${BASH_LINENO[0]} of the case)"
}

# Waits up to twenty seconds for a command to succeed.
e2e_wait_until() {
  for _ in $(seq 400); do
    "$@" && return 0
    sleep 0.05
  done
  e2e_fail "timed out waiting for: $*"
}

e2e_window_value() {  # window, xwininfo field
  xwininfo -id "$1" | sed -n "s/^ *$2: *//p"
}

# CTest reads this exit status as a skipped case.
E2E_SKIP=77

e2e_skip() {
  echo "SKIP: $*"
  exit "$E2E_SKIP"
}

# Starts a window manager on the harness's X server and waits until it has taken the screen.
# From then on the window manager, not the harness, decides where the focus goes.
e2e_window_manager() {
  local wm="$1"
  command -v "$wm" >/dev/null || e2e_skip "$wm is not installed"
  case "$wm" in
    openbox) openbox --sm-disable >"$E2E_DIR/.wm.log" 2>&1 & ;;
    # xfwm4 keeps its settings in xfconfd, which it reaches over the case's session bus.
    xfwm4) xfwm4 --compositor=off --sm-client-disable >"$E2E_DIR/.wm.log" 2>&1 & ;;
    # mutter, as GNOME's X11 session runs it, reads its settings over that bus too.
    mutter) mutter --x11 --replace --sm-disable >"$E2E_DIR/.wm.log" 2>&1 & ;;
    *) "$wm" >"$E2E_DIR/.wm.log" 2>&1 & ;;
  esac
  E2E_WM_PID=$!
  # Until it takes the screen or ends: on one processor shared with the other desktop cases,
  # KWin alone waited 25 s for its shortcut service to start, longer than the wait allowed
  # before. Two minutes at most, well inside the case's time-out.
  local until=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$until" ] && kill -0 "$E2E_WM_PID" 2>/dev/null; do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  e2e_fail "$wm did not take the screen: $(cat "$E2E_DIR/.wm.log")"
}

# The window that has the input focus, as the window manager reports it.
e2e_active_window() {
  xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p'
}

# Waits until the window manager reports the window as the active one.
e2e_wait_active() {
  local want
  want="$(printf '0x%x' "$1")"
  for _ in $(seq 400); do
    [ "$(e2e_active_window)" = "$want" ] && return 0
    sleep 0.05
  done
  e2e_fail "window $want never became active (active: $(e2e_active_window))"
}

# A session bus of the case's own with the accessibility bus on it, switched on as a screen
# reader switches it on, so the program started next can be read over AT-SPI through
# screen_reader.py: e2e_reader command arguments...
e2e_accessibility_bus() {
  E2E_PYTHON=""
  local candidate
  for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import pyatspi' 2>/dev/null; then
      E2E_PYTHON="$candidate"
      break
    fi
  done
  [ -n "$E2E_PYTHON" ] || e2e_skip "no python3 with pyatspi"
  command -v dbus-daemon >/dev/null || e2e_skip "dbus-daemon is not installed"
  local launcher=/usr/libexec/at-spi-bus-launcher
  [ -x "$launcher" ] || e2e_skip "at-spi2-core is not installed"
  export NO_AT_BRIDGE=0
  "$launcher" --launch-immediately >"$E2E_DIR/.atspi.log" 2>&1 &
  E2E_ATSPI_PID=$!
  e2e_wait_until e2e_accessibility_bus_up
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null
  # The bus starts the registry on the first call for it, which on a busy processor takes
  # tens of seconds; on a desktop it runs before any program does. It answers before the
  # program starts, so that neither the program's registration nor the reader's first look
  # waits for the registry's start.
  E2E_ACCESSIBILITY_ADDRESS="$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus \
    /org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ')"
  e2e_wait_until e2e_registry_up
}

e2e_registry_up() {
  dbus-send --bus="$E2E_ACCESSIBILITY_ADDRESS" --print-reply --dest=org.a11y.atspi.Registry \
    /org/a11y/atspi/registry org.a11y.atspi.Registry.GetRegisteredEvents >/dev/null 2>&1
}

# A session bus of the case's own: DBUS_SESSION_BUS_ADDRESS.
e2e_session_bus() {
  local bus_info
  bus_info="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
  export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus_info")"
  E2E_BUS_PID="$(sed -n 2p <<<"$bus_info")"
}

e2e_accessibility_bus_up() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null 2>&1
}

# The Orca screen reader on the accessibility bus (call e2e_accessibility_bus first), speaking
# through a speech server of the case's own that writes each utterance, as a line, to
# E2E_SPEECH: the words a blind user hears. e2e_speech_mark and e2e_speech_since read what it
# said after a point.
e2e_orca() {
  command -v orca >/dev/null || e2e_skip "orca is not installed"
  command -v speech-dispatcher >/dev/null || e2e_skip "speech-dispatcher is not installed"
  local home="$E2E_DIR/.orca-home"
  E2E_SPEECH="$E2E_DIR/.speech.log"
  mkdir -p "$home/speech/modules" "$home/orca" "$E2E_DIR/.orca-runtime"
  chmod 700 "$E2E_DIR/.orca-runtime"
  : >"$E2E_SPEECH"
  printf '%s\n' 'AddModule "logspeech" "sd_generic" "logspeech.conf"' 'DefaultModule logspeech' \
    'AudioOutputMethod "libao"' >"$home/speech/speechd.conf"
  # Each utterance also goes to E2E_SPEECH_TIMED, after the moment it was spoken (seconds
  # since the epoch); the module fills in only the first $DATA of its command.
  E2E_SPEECH_TIMED="$E2E_SPEECH.timed"
  : >"$E2E_SPEECH_TIMED"
  cat >"$home/speech/modules/logspeech.conf" <<CONF
GenericExecuteSynth "echo \\"\$DATA\\" >> $E2E_SPEECH; tail -n 1 $E2E_SPEECH | sed \\"s/^/\$(date +%s.%N) /\\" >> $E2E_SPEECH_TIMED"
GenericCmdDependency "printf"
AddVoice "en" "MALE1" "x"
DefaultVoice "x"
GenericStripPunctChars ""
GenericRecodeFallback "?"
CONF
  export XDG_RUNTIME_DIR="$E2E_DIR/.orca-runtime" SPEECHD_ADDRESS="unix_socket:$E2E_DIR/.orca-runtime/speechd.sock"
  speech-dispatcher -s -t 0 -C "$home/speech" -S "$E2E_DIR/.orca-runtime/speechd.sock" \
    -L "$E2E_DIR" >"$E2E_DIR/.speechd.log" 2>&1 &
  E2E_SPEECH_PID=$!
  e2e_wait_until test -S "$E2E_DIR/.orca-runtime/speechd.sock"
  # Orca will not start beside another of the same user, and with --replace it kills every
  # other: another case's, or the user's own screen reader. In a PID namespace of its own it
  # sees none and none sees it; where there is none to be had, the case gives way.
  local own_pids=()
  if unshare --pid --fork --mount-proc --kill-child true 2>/dev/null; then
    own_pids=(unshare --pid --fork --mount-proc --kill-child)
  elif pgrep -u "$(id -u)" -x orca >/dev/null; then
    e2e_skip "another Orca runs for this user, and no PID namespace of the case's own keeps them apart"
  fi
  HOME="$home" "${own_pids[@]}" orca -u "$home/orca" --debug-file="${E2E_ORCA_DEBUG:-/dev/null}" >"$E2E_DIR/.orca.log" 2>&1 &
  E2E_ORCA_PID=$!
  e2e_wait_until grep -q 'Screen reader on' "$E2E_SPEECH"
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# Prints the number of lines spoken so far, a mark to read from.
e2e_speech_mark() { wc -l <"$E2E_SPEECH"; }

# Prints what was spoken after the mark, one utterance a line, once the reader has been
# silent for a second (or after ten).
e2e_speech_since() {  # mark
  local lines quiet=0
  lines="$(wc -l <"$E2E_SPEECH")"
  for _ in $(seq 100); do
    sleep 0.1
    if [ "$(wc -l <"$E2E_SPEECH")" = "$lines" ]; then
      quiet=$((quiet + 1))
      ((quiet < 10)) || break
    else
      lines="$(wc -l <"$E2E_SPEECH")" quiet=0
    fi
  done
  tail -n +"$(($1 + 1))" "$E2E_SPEECH"
}

e2e_reader() {
  "$E2E_PYTHON" "$(dirname "${BASH_SOURCE[0]}")/screen_reader.py" "$@" ||
    e2e_fail "screen reader: $*"
}

# Runs the case again in a mount namespace of its own, where what it mounts stays, unseen by
# the rest of the machine; true once there. False where it cannot (not root, no namespaces):
# the case then goes on without. Call before e2e_setup: e2e_own_mounts "$0" "$@" || ...
e2e_own_mounts() {
  [ -z "${TARNWICK_E2E_OWN_MOUNTS:-}" ] || return 0
  [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null || return 1
  TARNWICK_E2E_OWN_MOUNTS=1 exec unshare --mount --propagation private bash "$@"
}

# Why no directory can be slowed down here, or nothing when one can: that needs bindfs, FUSE and
# the case's own mount namespace, so that nothing else on the machine meets it.
e2e_why_no_slow_directory() {
  [ -n "${TARNWICK_E2E_OWN_MOUNTS:-}" ] || { echo "no mount namespace of the case's own (needs root)"; return; }
  command -v bindfs >/dev/null || { echo "bindfs is not installed"; return; }
  [ -e /dev/fuse ] || echo "no FUSE device"
}

# A directory that bindfs serves from another of the case's own, so that the case can slow down
# what is done in it, whatever the machine's pace and the temporary directory's file system:
# E2E_SLOW_AT.
e2e_slow_directory() {  # path
  mkdir "$1" "$1.under"
  bindfs -f "$1.under" "$1" >"$E2E_DIR/.bindfs.log" 2>&1 &
  E2E_SLOW_PID=$!
  E2E_SLOW_AT="$1"
  e2e_wait_until mountpoint -q "$1"
}

# Lets bindfs answer a tenth of the time, so that a copy into the directory takes ten times as
# long as through bindfs alone; until e2e_release. What is asked meanwhile waits a tenth of a
# second at most, and while the program's window waits on its copy, so does its input.
e2e_throttle() {
  (
    trap 'kill -CONT "$E2E_SLOW_PID" 2>/dev/null; exit 0' TERM
    while :; do
      kill -STOP "$E2E_SLOW_PID"
      sleep 0.09
      kill -CONT "$E2E_SLOW_PID"
      sleep 0.01
    done
  ) &
  E2E_THROTTLE_PID=$!
}

e2e_release() {
  [ -n "$E2E_THROTTLE_PID" ] || return 0
  kill "$E2E_THROTTLE_PID" 2>/dev/null || true
  wait "$E2E_THROTTLE_PID" 2>/dev/null || true
  E2E_THROTTLE_PID=""
  e2e_signal -CONT "$E2E_SLOW_PID"
}
