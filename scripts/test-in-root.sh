#!/usr/bin/env bash
# Runs the README's test command on another Debian release as a new user would: a fresh
# minimal root of that release made with debootstrap from the package registry that this
# machine's own apt sources name, a clean clone of this repository's HEAD inside it, and
# `bash scripts/test.sh` run there. Needs root.
#
#   scripts/test-in-root.sh bookworm|trixie [--default-only] [--repeat N]
#   scripts/test-in-root.sh RELEASE --arch arm64|armhf
#
# --default-only leaves out the sanitizer pass there (test.sh --default-only), as CI does.
# --repeat N runs the tests N times more in the same root on the build made there (test.sh
# --pass), going on after a failing round; the status fails if any round failed.
#
# With an architecture it installs the cross build's package into a fresh root of that
# architecture instead and starts the program there under qemu-user
# (scripts/package-in-root.sh); the release is then this machine's, which the cross build
# is for.
#
# The root gets /proc, /sys and a small /dev of its own (no loop devices, no FUSE), so the
# tests that need those skip there and say why; from Debian 13 on, /tmp is a tmpfs, as that
# release installs it. Everything lives in a private mount and PID namespace and is removed
# afterwards; only the downloaded packages are kept, under /var/cache/apt/tarnwick-roots/, so
# a second run need not fetch them again.
set -euo pipefail
cd "$(dirname "$0")/.."

release="${1:-}"
case "$release" in
  bookworm | trixie) ;;
  *)
    echo "usage: $0 bookworm|trixie" >&2
    exit 2
    ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "test-in-root: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
if [ "${2:-}" = --arch ]; then
  host_release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  [ "$release" = "$host_release" ] || {
    echo "test-in-root: the cross build is for this machine's release, $host_release" >&2
    exit 2
  }
  exec scripts/package-in-root.sh "${3:-}"
fi
passes=""
repeats=0
shift
while [ $# -gt 0 ]; do
  case "$1" in
    --default-only) passes=--default-only ;;
    --repeat) repeats="${2:-}" && shift ;;
    *) echo "test-in-root: unknown option $1" >&2 && exit 2 ;;
  esac
  shift
done
[[ "$repeats" =~ ^[0-9]+$ ]] || { echo "test-in-root: --repeat takes a count" >&2; exit 2; }

started=$SECONDS
repository="$(pwd)"
revision="$(git rev-parse HEAD)"
git diff --quiet HEAD || echo "test-in-root: note: uncommitted changes are not tested"

command -v debootstrap >/dev/null || {
  echo "test-in-root: installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends debootstrap
}

source scripts/root-sources.sh

host_release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[ -n "$host_release" ] || { echo "test-in-root: cannot tell this machine's release" >&2; exit 1; }
sources="$(host_sources | awk -v host="$host_release" 'index($2, host) == 1')"
mirror="$(awk -v host="$host_release" '$2 == host { print $1; exit }' <<<"$sources")"
[ -n "$mirror" ] || {
  echo "test-in-root: no apt source of this machine names $host_release" >&2
  exit 1
}

work="$(mktemp -d /var/tmp/tarnwick-root-XXXXXX)"
root="$work/root"

# The processes that run inside the root (or a root below it), one pid a line. One find over
# every process: a readlink for each of thousands took a minute on a busy machine.
processes_inside() {
  find /proc/[0-9]*/root -maxdepth 0 \( -lname "$root" -o -lname "$root/*" \) -printf '%h\n' \
    2>/dev/null | sed 's|^/proc/||'
  true
}

# Sends the signal to everything inside the root and waits up to the given seconds for all of
# it to end; false if something is still there.
end_inside() {
  local signal="$1" seconds="$2" pid
  for pid in $(processes_inside); do kill "-$signal" "$pid" 2>/dev/null || true; done
  for _ in $(seq $((seconds * 10))); do
    [ -z "$(processes_inside)" ] && return 0
    sleep 0.1
  done
  return 1
}

cleanup() {
  if [ -n "${archives:-}" ]; then
    cp -aln "$archives"/*.deb "$cache/archives/" 2>/dev/null || true
    rm -rf "$archives"
  fi
  # The mounts lived in the namespace below and went with its last process; refuse to delete
  # while a process still runs there, or through a mount that did not go.
  local inside
  inside="$(processes_inside)"
  if [ -n "$inside" ]; then
    echo "test-in-root: processes still run in $root; not removing $work:" >&2
    ps -o pid=,args= -p "$(paste -sd, <<<"$inside")" >&2 || true
  elif findmnt -rn -o TARGET | grep -qF "$root"; then
    echo "test-in-root: mounts left under $root; not removing $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# Ended from outside, the tests inside end first, with a moment for their own clean-up, and the
# root goes only once nothing runs in it: a killed first process of the root's PID namespace
# takes every other one with it.
on_signal() {
  trap - INT TERM HUP
  echo "test-in-root: stopped; ending the tests in the root" >&2
  if ! end_inside TERM 15; then
    [ -z "${namespace:-}" ] || kill -KILL "$namespace" 2>/dev/null || true
    end_inside KILL 30 || echo "test-in-root: some processes in the root would not end" >&2
  fi
  [ -z "${namespace:-}" ] || wait "$namespace" 2>/dev/null || true
  exit "$1"
}
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

cache="/var/cache/apt/tarnwick-roots/$release"
mkdir -p "$cache/debootstrap" "$cache/archives/partial"
# Each run installs from an archive of its own, made of links to the kept packages, and what
# it fetched joins them afterwards: apt locks the archive it installs from, and a second run
# at the same time would find the kept one locked and fail.
archives="$(mktemp -d "$cache/run-XXXXXX")"
mkdir "$archives/partial"
cp -al "$cache/archives"/*.deb "$archives/" 2>/dev/null || true

echo "test-in-root: making a $release root from $mirror"
debootstrap --variant=minbase --cache-dir="$cache/debootstrap" "$release" "$root" "$mirror" \
  >"$work/debootstrap.log" 2>&1 || {
  tail -n 30 "$work/debootstrap.log" >&2
  echo "test-in-root: debootstrap failed" >&2
  exit 1
}

# The root's apt sources: this machine's, with its release's name swapped for the new one's
# (so the updates and security suites come along).
while read -r uri suite components; do
  echo "deb $uri $release${suite#"$host_release"} $components"
done <<<"$sources" >"$root/etc/apt/sources.list"
rm -f "$root"/etc/apt/sources.list.d/*
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

git clone -q --no-hardlinks "$repository" "$root/root/tarnwick"
git -C "$root/root/tarnwick" checkout -q --detach "$revision"
echo "test-in-root: testing $revision in the $release root (setup took $((SECONDS - started)) s)"

set +e
# In the background, so that this script takes a signal while the tests run; the tests take
# Ctrl+C as they would in the foreground. Killed, unshare takes the root's PID namespace with it.
(trap - INT QUIT && exec unshare --mount --pid --fork --kill-child=SIGKILL --propagation private bash -euo pipefail -c '
  root="$1"
  mount -t proc proc "$root/proc"
  mount -t sysfs -o ro sysfs "$root/sys"
  mount -t tmpfs -o mode=755,nosuid dev "$root/dev"
  mknod -m 666 "$root/dev/null" c 1 3
  mknod -m 666 "$root/dev/zero" c 1 5
  mknod -m 666 "$root/dev/full" c 1 7
  mknod -m 666 "$root/dev/random" c 1 8
  mknod -m 666 "$root/dev/urandom" c 1 9
  mknod -m 666 "$root/dev/tty" c 5 0
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  mkdir "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
  ln -s pts/ptmx "$root/dev/ptmx"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
  mount -t tmpfs -o mode=755,nosuid,nodev run "$root/run"
  # Debian 13 and later install /tmp as a tmpfs of half the memory; the tests meet it there.
  [ "$3" = bookworm ] || mount -t tmpfs -o mode=1777,nosuid,nodev,size=50%,nr_inodes=1m tmp "$root/tmp"
  mount --bind "$2" "$root/var/cache/apt/archives"
  # The shell below is the first process of the PID namespace, which takes no signal it has no
  # trap for: untrapped, a stop would end the round running and then start the next.
  exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 CI="${CI:-}" \
    bash -c "trap \"exit 129\" HUP; trap \"exit 130\" INT; trap \"exit 143\" TERM
      cd /root/tarnwick && { bash scripts/test.sh $4; status=\$?; }
      for round in \$(seq 1 $5); do
        for pass in default \$([ -n \"$4\" ] || echo sanitize); do
          echo \"test-in-root: round \$round of $5, the \$pass pass again\"
          bash scripts/test.sh --pass \$pass || status=1
        done
      done
      echo \"test-in-root: what skipped, and why:\"
      grep -h -A1 -E \": Skipped\$\" build/Testing/Temporary/LastTest.log build-sanitize/Testing/Temporary/LastTest.log 2>/dev/null |
        grep -vE \"^--\$|: Skipped\$\" | sort | uniq -c
      grep -h \"^SKIP: \" build/Testing/Temporary/LastTest.log 2>/dev/null | sort | uniq -c
      exit \$status"
' test-in-root "$root" "$archives" "$release" "$passes" "$repeats") &
namespace=$!
wait "$namespace"
status=$?
set -e

elapsed=$((SECONDS - started))
if [ "$status" -eq 0 ]; then
  echo "test-in-root: $release: the test command passed ($elapsed s in all)"
else
  echo "test-in-root: $release: the test command FAILED with status $status ($elapsed s in all)"
fi
exit "$status"
