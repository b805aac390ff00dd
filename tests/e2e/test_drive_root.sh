#!/usr/bin/env bash
# A second drive picked by keyboard: the directory list's chain starts at that drive's root,
# so going to its top entry and opening it brings the file list to the drive's root, never
# to "/". The drive is a tmpfs mounted under /media in a mount namespace of the test's own,
# found in the list by its name, as a screen reader reads it: the machine's own drives, and
# the drive of the temporary directory, lie where they lie.
if [ -z "${TARNWICK_E2E_OWN_MOUNTS:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "skipped: mounting a drive needs root"; exit 77; }
  [ -d /media ] || { echo "skipped: no /media to mount a drive under"; exit 77; }
  unshare --mount --propagation private true 2>/dev/null ||
    { echo "skipped: no mount namespace of its own"; exit 77; }
  TARNWICK_E2E_OWN_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/harness.sh"
e2e_setup "$1"
# /media itself is no drive; the tmpfs over it only keeps the machine's own media out.
mount -t tmpfs -o size=1m tarnwick-e2e /media || e2e_fail "cannot mount over /media"
mkdir /media/t1
mount -t tmpfs -o size=1m t1 /media/t1 || e2e_fail "cannot mount the drive"
echo drive-root >/media/t1/root.txt
mkdir /media/t1/sub
echo inner >/media/t1/sub/inner.txt
e2e_accessibility_bus
e2e_start

shown_drive() { e2e_reader drive; }
names_t1() { [[ "$1" == *"/media/t1"* ]]; }
# Presses the key until the drive list shows t1 (true), or until the key moves it no further,
# at the end of the list (false). Each key is waited on, so none is pressed ahead of the list.
walk_to_t1() {  # key
  local shown next
  shown="$(shown_drive)"
  for _ in $(seq 50); do
    names_t1 "$shown" && return 0
    e2e_keys "$1"
    for _ in $(seq 40); do
      next="$(shown_drive)"
      [ "$next" != "$shown" ] && break
      sleep 0.25
    done
    [ "$next" != "$shown" ] || return 1
    shown="$next"
  done
  return 1
}
# Focus starts on the drive list, on the drive of the working directory.
walk_to_t1 Down || walk_to_t1 Up || e2e_fail "the drive list shows no /media/t1"
# The directory list shows t1's root, highlighted, then "sub": Down and Return open sub;
# Home highlights the chain's top entry, and Return opens it.
e2e_keys Tab Down Return Home Return
# The file list: Space selects its first entry; the next Tab reaches Copy. The chooser opens
# on the working directory, and its OK copies there.
e2e_keys Tab space Tab space
e2e_focus_window '^Copy File\(s\)\.\.\.$' >/dev/null
e2e_keys Tab Tab Return
e2e_wait_window_gone '^Copy File\(s\)\.\.\.$'

[ "$(cat "$E2E_DIR/root.txt" 2>/dev/null)" = drive-root ] ||
  e2e_fail "the file list was not on the drive's root: $(ls -A "$E2E_DIR")"
[ ! -e "$E2E_DIR/inner.txt" ] || e2e_fail "the file list stayed in sub"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "drive root: ok"
