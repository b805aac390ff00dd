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

said() {  # what was just done, keys...
  local what="$1" mark
  shift
  mark="$(e2e_speech_mark)"
  e2e_keys "$@"
  e2e_speech_since "$mark" >"$E2E_DIR/.said"
  echo "--- $what: $(paste -sd'|' "$E2E_DIR/.said")" >&2
}
expect_said() {  # what, grep pattern
  grep -q -e "$2" "$E2E_DIR/.said" || e2e_fail "$1: Orca said '$(paste -sd'|' "$E2E_DIR/.said")', not /$2/"
}
expect_not_said() {  # what, grep patterns...
  local what="$1" pattern
  shift
  for pattern in "$@"; do
    ! grep -q -e "$pattern" "$E2E_DIR/.said" ||
      e2e_fail "$what: Orca said '$(paste -sd'|' "$E2E_DIR/.said")', with /$pattern/"
  done
}
# A line spoken as it stands, with or without a closing full stop.
expect_line() {  # what, text
  grep -q -x -F -e "$2" -e "$2." "$E2E_DIR/.said" ||
    e2e_fail "$1: Orca said '$(paste -sd'|' "$E2E_DIR/.said")', not '$2'"
}

# The drive box: another drive by the keyboard, and back. Only the drive is spoken.
said "another drive" Down
drive="$(e2e_reader drive)"
expect_line "another drive" "$drive"
expect_not_said "another drive" 'Directories' 'List with'
said "the drive back" Up
expect_said "the drive back" '^/ \['
expect_not_said "the drive back" 'Directories' 'List with'

# The directory list: the open directory, open and at its depth; the one below it deeper.
said "into the directory list" Tab
expect_line "into the directory list" "$(basename "$E2E_DIR")"
expect_said "into the directory list" "^open, level 3"
said "down the directory list" Down
expect_said "down the directory list" '^dest'
expect_said "down the directory list" '^level 4'

# The file list names its current entry as it takes the keyboard.
said "into the file list" Tab
expect_said "into the file list" '^a\.txt'
said "down the file list" Down
expect_said "down the file list" '^big\.bin'

# A Copy of big.bin into dest: the progress window is announced with its caption and its
# Stop, while the copy runs; its bar tells the reader of its progress a few times, not
# with each of its repaints, and Orca speaks it.
e2e_keys space Tab space
e2e_focus_window '^Copy File\(s\)\.\.\.$' >/dev/null
e2e_keys Tab Down Return
mark="$(e2e_speech_mark)"
e2e_keys Tab space
e2e_wait_window '^Copying File\(s\)\.\.\.$' >/dev/null
changes="$(e2e_reader value_changes 4)"
((changes <= 12)) || e2e_fail "the progress bar told of $changes changes in 4 seconds"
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
said "Stop" space
e2e_wait_window_gone '^Copying File\(s\)\.\.\.$'
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "screen reader speech: ok"
