#!/usr/bin/env bash
# The program as a blind user hears it: Orca reading it under openbox, its speech written to
# a log instead of sounded. The drive box, changed by the keyboard, names the drive chosen and
# does not sound as if the focus had moved; the directory list tells the open directory and
# how deep each entry lies; the file list names its current entry; the progress window is
# announced with its caption and its focused Stop as it appears, and its bar's progress is
# spoken, and told to the screen reader, at a human rate, not with every repaint.
source "$(dirname "$0")/harness.sh"
e2e_own_mounts "$0" "$@" || true
e2e_setup "$1"
why_not="$(e2e_why_no_slow_directory)"
[ -z "$why_not" ] || e2e_skip "a destination behind bindfs: $why_not"
e2e_window_manager openbox
e2e_accessibility_bus
e2e_orca

touch "$E2E_DIR/a.txt"
# The copy lasts: two gigabytes to a destination behind bindfs, which is also a second drive.
head -c 2G /dev/zero >"$E2E_DIR/big.bin"
e2e_slow_directory "$E2E_DIR/dest"
e2e_start
e2e_speech_since 0 >/dev/null

# What Orca says after a step is read from the step on, so an answer that comes late, on a
# busy machine, still counts.
said_mark=0
said() {  # what was just done, keys...
  local what="$1"
  shift
  said_mark="$(e2e_speech_mark)"
  e2e_keys "$@"
  e2e_speech_since "$said_mark" >"$E2E_DIR/.said"
  echo "--- $what: $(paste -sd'|' "$E2E_DIR/.said")" >&2
}
# Waits up to twenty seconds for Orca to say, after the last step, a line that grep finds
# with the arguments.
hears() {  # grep arguments...
  for _ in $(seq 200); do
    tail -n +"$((said_mark + 1))" "$E2E_SPEECH" >"$E2E_DIR/.said"
    grep -q "$@" "$E2E_DIR/.said" && return 0
    sleep 0.1
  done
  return 1
}
expect_said() {  # what, grep pattern
  hears -e "$2" || e2e_fail "$1: Orca said '$(paste -sd'|' "$E2E_DIR/.said")', not /$2/"
}
# Once Orca has been silent for a while after what it was expected to say.
expect_not_said() {  # what, grep patterns...
  local what="$1" pattern
  shift
  e2e_speech_since "$said_mark" >"$E2E_DIR/.said"
  for pattern in "$@"; do
    ! grep -q -e "$pattern" "$E2E_DIR/.said" ||
      e2e_fail "$what: Orca said '$(paste -sd'|' "$E2E_DIR/.said")', with /$pattern/"
  done
}
# When the first utterance after a mark of the timed log that begins with the pattern was
# spoken.
spoken_at() {  # timed mark, pattern
  tail -n +"$(($1 + 1))" "$E2E_SPEECH_TIMED" | grep -m 1 -e "^[0-9.]* $2" | cut -d' ' -f1
}
seconds_between() {  # from, to
  [ -n "$1" ] && [ -n "$2" ] || e2e_fail "no time to measure from"
  awk -v from="$1" -v to="$2" 'BEGIN { printf "%.2f", to - from }'
}
# A line spoken as it stands, with or without a closing full stop.
expect_line() {  # what, text
  hears -x -F -e "$2" -e "$2." ||
    e2e_fail "$1: Orca said '$(paste -sd'|' "$E2E_DIR/.said")', not '$2'"
}

# The drive box: another drive by the keyboard, and back to the one the case's directory is
# on, wherever the temporary directory is mounted. Only the drive is spoken.
case_mount="$(findmnt -n -o TARGET -T "$E2E_DIR")"
own_drive="$(e2e_reader drive)"
[[ "$own_drive" == "$case_mount ["* ]] || e2e_fail "the drive list shows '$own_drive', not $case_mount"
said "another drive" Down
drive="$(e2e_reader drive)"
expect_line "another drive" "$drive"
expect_not_said "another drive" 'Directories' 'List with'
said "the drive back" Up
expect_line "the drive back" "$own_drive"
expect_not_said "the drive back" 'Directories' 'List with'

# The directory list: the open directory, open and at its depth below its drive's root (level
# 1); the one below it deeper.
below_root="$(realpath "$E2E_DIR")"
below_root="${below_root#"${case_mount%/}"}"
depth="$(($(tr -cd / <<<"$below_root" | wc -c) + 1))"
said "into the directory list" Tab
expect_line "into the directory list" "$(basename "$E2E_DIR")"
expect_said "into the directory list" "^open, level $depth"
said "down the directory list" Down
expect_said "down the directory list" '^dest'
expect_said "down the directory list" "^level $((depth + 1))"

# The file list names its current entry as it takes the keyboard.
said "into the file list" Tab
expect_said "into the file list" '^a\.txt'
timed_mark="$(wc -l <"$E2E_SPEECH_TIMED")"
step_at="$(date +%s.%N)"
said "down the file list" Down
expect_said "down the file list" '^big\.bin'
step_took="$(seconds_between "$step_at" "$(spoken_at "$timed_mark" 'big\.bin')")"

# A Copy of big.bin into dest: the progress window is announced with its caption and its
# Stop as soon as it appears, while the copy runs; its bar tells the reader of its progress a
# few times, not with each of its repaints, and Orca speaks it.
e2e_keys space Tab space
e2e_focus_window '^Copy File\(s\)\.\.\.$' >/dev/null
e2e_keys Tab Down Return
mark="$(e2e_speech_mark)"
timed_mark="$(wc -l <"$E2E_SPEECH_TIMED")"
xdotool key --delay 60 Tab space
shown_at=""
for _ in $(seq 2000); do
  if xdotool search --onlyvisible --name '^Copying File\(s\)\.\.\.$' >/dev/null 2>&1; then
    shown_at="$(date +%s.%N)"
    break
  fi
done
[ -n "$shown_at" ] || e2e_fail "no progress window"
heard() { tail -n +"$((mark + 1))" "$E2E_SPEECH" | grep -q -e "$1"; }
for _ in $(seq 200); do
  heard 'Copying File(s)' && heard '^Stop' && heard 'percent' && break
  xdotool search --onlyvisible --name '^Copying File\(s\)\.\.\.$' >/dev/null ||
    e2e_fail "the copy ended before Orca said it all: '$(tail -n +"$((mark + 1))" "$E2E_SPEECH" | paste -sd'|')'"
  sleep 0.1
done
heard 'Copying File(s)' && heard '^Stop' && heard 'percent' ||
  e2e_fail "Orca said '$(tail -n +"$((mark + 1))" "$E2E_SPEECH" | paste -sd'|')' of the progress window"
echo "--- the copy: $(tail -n +"$((mark + 1))" "$E2E_SPEECH" | paste -sd'|')" >&2
# The window is told as promptly as a step in the main window, which has nothing else to do:
# the copy does not hold up the answers Orca waits for. A window thread that waited on the
# copy kept Orca waiting for 3 s and more; a busy machine slows a step and the window alike,
# up to three steps' time.
# On one processor the copy's own work (its reads and writes, the FUSE daemon's) takes turns
# with Orca and the speech module's commands, which the step in the main window did not
# share: there the time tells a held window thread from the copy's fair share no more.
stop_at="$(spoken_at "$timed_mark" 'Stop')"
took="$(seconds_between "$shown_at" "$stop_at")"
allowed="$(awk -v step="$step_took" 'BEGIN { printf "%.2f", 0.5 + 3 * step }')"
echo "--- the progress window appeared; Stop spoken $took s later (a step in the main window: $step_took s; allowed $allowed s)" >&2
if (($(nproc) < 2)); then
  echo "--- not judged: the case runs on one processor" >&2
else
  awk -v took="$took" -v allowed="$allowed" 'BEGIN { exit !(took <= allowed) }' ||
    e2e_fail "Orca spoke the progress window's Stop $took s after it appeared, more than $allowed s"
fi
changes="$(e2e_reader value_changes 4)"
((changes <= 12)) || e2e_fail "the progress bar told of $changes changes in 4 seconds"
said "Stop" space
e2e_wait_window_gone '^Copying File\(s\)\.\.\.$'
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "screen reader speech: ok"
