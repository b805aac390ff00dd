#!/usr/bin/env bash
# A test that mounts exFAT through FUSE in a mount namespace of its own and ends without
# unmounting leaves the FUSE daemon as the last process of that namespace. The launcher ends
# the daemon, and must do so without the daemon's own unmount waiting on it for ever: that
# wait holds the file system's lock in the kernel, and every later sync(2) on the machine
# hangs behind it. Two ways: the test ends by itself, and CTest kills the test for running
# too long (it stops and kills the launcher and every process it finds below it, children
# first, which no process below can order otherwise).
set -euo pipefail
launcher="$1"
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "mounting a loop device needs root"
for tool in mkfs.exfat mount.exfat-fuse losetup unshare ctest; do
  command -v "$tool" >/dev/null || skip "no $tool here"
done
[ -e /dev/fuse ] || skip "no /dev/fuse here"

work="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-launcher-XXXXXX")"
device=""
fuse_control() {
  unshare --mount --propagation private sh -c \
    "mount -t fusectl fusectl /sys/fs/fuse/connections 2>/dev/null; $1"
}
# The kernel names the device's FUSE connection by its device number.
connection="/sys/fs/fuse/connections/unknown"
# Whatever happens, nothing of the case may stay waiting: a connection still waiting is
# aborted, the loop device detached.
clean_up() {
  if [ -n "$device" ]; then
    fuse_control "[ -e $connection/abort ] && echo 1 > $connection/abort" || true
    losetup -d "$device" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap clean_up EXIT
truncate -s 64M "$work/image"
mkfs.exfat "$work/image" >/dev/null
mkdir "$work/mounted"
device="$(losetup -f --show "$work/image")"
connection="/sys/fs/fuse/connections/$(($(stat -c '0x%t' "$device") << 20 | $(stat -c '0x%T' "$device")))"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# One find over every process's descriptors: a readlink for each of them, thousands on a busy
# machine, took minutes on one shared processor.
holders() {
  find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -lname "$device" -printf '%H\n' 2>/dev/null |
    sed 's|^/proc/||; s|/fd$||' | sort -u | paste -sd' '
}
named() {
  local pid
  for pid in "$@"; do printf '%s (%s) ' "$pid" "$(cat "/proc/$pid/cmdline" 2>/dev/null | tr '\0' ' ')"; done
}
# Nothing is left of the daemon: no process holds the device and its FUSE connection is gone,
# in two looks in a row. The verdict is that of the last look: a process that is ending may
# drop out of one look at /proc and be back in the next, while it still holds the device.
expect_nothing_left() {
  local _ held standing clear=0
  for _ in $(seq 100); do
    held="$(holders || true)"
    standing=no
    fuse_control "[ -e $connection ]" && standing=yes
    if [ -z "$held" ] && [ "$standing" = no ]; then
      clear=$((clear + 1))
      [ "$clear" -ge 2 ] && return 0
    else
      clear=0
    fi
    sleep 0.1
  done
  [ -z "$held" ] || fail "the device is still held by $(named $held)"
  [ "$standing" = no ] ||
    fail "the daemon's FUSE connection still stands, waiting: $(fuse_control "cat $connection/waiting")"
}

# The test ends by itself, leaving the daemon.
start=$(date +%s)
"$launcher" unshare --mount --propagation private \
  mount.exfat-fuse "$device" "$work/mounted" 2>"$work/said" || true
took=$(($(date +%s) - start))
said="$(cat "$work/said")"
echo "$said"
grep -q "mount.exfat-fuse" <<<"$said" || fail "the launcher did not find the daemon left running"
if grep -q "would not end" <<<"$said" || [ "$took" -gt 15 ]; then
  fail "the daemon left running did not end (${took} s): its unmount waits on itself"
fi
expect_nothing_left
echo "launcher: a FUSE daemon left alone in its namespace ends: ok (${took} s)"

# CTest kills the test for running too long, the daemon mounted and the test still there: its
# time runs out a second after it says it has mounted, however long the mount took. CTest
# looks for that in all the test has said so far, and exfat-fuse has its own say first when
# the volume was left unclean: "unmounted".
mkdir "$work/ctest"
cat >"$work/ctest/CTestTestfile.cmake" <<CTEST
add_test(mounted_too_long "$launcher" unshare --mount --propagation private sh -c
  "mount.exfat-fuse $device $work/mounted && touch $work/was-mounted && echo the case has mounted && exec sleep 600")
set_tests_properties(mounted_too_long PROPERTIES TIMEOUT 100 TIMEOUT_AFTER_MATCH "1;the case has mounted")
CTEST
ctest --test-dir "$work/ctest" --output-on-failure >"$work/ctest.log" 2>&1 || true
cat "$work/ctest.log"
grep -q "Timeout" "$work/ctest.log" || fail "CTest did not end the test for its time"
[ -e "$work/was-mounted" ] || fail "the test had not mounted its file system by its time-out"
expect_nothing_left
# And a sync of the whole machine returns: it would wait for ever on a daemon's unmount that
# waits on itself. It waits for every disk of the machine, which may be busy for a while.
timeout 150 sync || fail "sync did not return"
echo "launcher: a FUSE daemon of a test that CTest kills for its time ends: ok"
