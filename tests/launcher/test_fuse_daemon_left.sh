#!/usr/bin/env bash
# A test that mounts exFAT through FUSE in a mount namespace of its own and ends without
# unmounting leaves the FUSE daemon as the last process of that namespace. The launcher ends
# the daemon, and must do so without the daemon's own unmount waiting on it for ever: that
# wait holds the file system's lock in the kernel, and every later sync(2) on the machine
# hangs behind it.
set -euo pipefail
launcher="$1"
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "mounting a loop device needs root"
for tool in mkfs.exfat mount.exfat-fuse losetup unshare; do
  command -v "$tool" >/dev/null || skip "no $tool here"
done
[ -e /dev/fuse ] || skip "no /dev/fuse here"

work="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-launcher-XXXXXX")"
device=""
# Whatever happens, nothing of the case may stay waiting: a connection still waiting is
# aborted, the loop device detached.
clean_up() {
  if [ -n "$device" ]; then
    local number
    number=$(( $(stat -c '0x%t' "$device") << 20 | $(stat -c '0x%T' "$device") ))
    unshare --mount --propagation private sh -c "mount -t fusectl fusectl /sys/fs/fuse/connections 2>/dev/null;
      [ -e /sys/fs/fuse/connections/$number/abort ] && echo 1 > /sys/fs/fuse/connections/$number/abort" || true
    losetup -d "$device" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap clean_up EXIT
truncate -s 64M "$work/image"
mkfs.exfat "$work/image" >/dev/null
mkdir "$work/mounted"
device="$(losetup -f --show "$work/image")"

start=$(date +%s)
"$launcher" unshare --mount --propagation private \
  mount.exfat-fuse "$device" "$work/mounted" 2>"$work/said" || true
took=$(( $(date +%s) - start ))
said="$(cat "$work/said")"
echo "$said"

grep -q "mount.exfat-fuse" <<<"$said" ||
  { echo "FAIL: the launcher did not find the daemon left running" >&2; exit 1; }
if grep -q "would not end" <<<"$said" || [ "$took" -gt 15 ]; then
  echo "FAIL: the daemon left running did not end (${took} s): its unmount waits on itself" >&2
  exit 1
fi
# Nothing is left holding the device. One find over every process's descriptors: a readlink
# for each of them, thousands on a busy machine, took minutes on one shared processor.
holders() {
  find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -lname "$device" -printf '%H\n' 2>/dev/null |
    sed 's|/fd$||' | sort -u
  true
}
for _ in $(seq 50); do
  [ -z "$(holders)" ] && break
  sleep 0.1
done
[ -z "$(holders)" ] || { echo "FAIL: the device is still held by $(holders)" >&2; exit 1; }
echo "launcher: a FUSE daemon left alone in its namespace ends: ok (${took} s)"
