#!/usr/bin/env bash
# The build root for another architecture: an amd64 Debian root of this machine's release
# with the foreign architecture added, its cross compiler, qemu-user and that architecture's
# Qt and libraries. The foreign development packages live there and never on this machine,
# where they would replace its own.
#
#   scripts/arch-root.sh ARCH [COMMAND...]
#
# Makes the root on first use under /var/lib/tarnwick/roots/ (its packages are kept under
# /var/cache/apt/tarnwick-roots/), installs what is missing, then runs COMMAND in it with
# this repository bound at /src (default: an interactive shell). The root gets /proc, /sys,
# this machine's /dev and a /tmp of its own, in a private mount namespace. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/root-sources.sh

arch="${1:-}"
case "$arch" in
  arm64) triplet=aarch64-linux-gnu qemu=qemu-aarch64-static ;;
  armhf) triplet=arm-linux-gnueabihf qemu=qemu-arm-static ;;
  *)
    echo "usage: $0 arm64|armhf [COMMAND...]" >&2
    exit 2
    ;;
esac
shift
[ "$(id -u)" -eq 0 ] || { echo "arch-root: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }

release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
root="/var/lib/tarnwick/roots/$release-amd64-$arch"
cache="/var/cache/apt/tarnwick-roots/$release"
mkdir -p "$cache/debootstrap" "$cache/archives/partial" "$(dirname "$root")"

# What builds, tests and packages the program for ARCH: the tools of the build machine and
# the libraries of the target.
tools=(
  crossbuild-essential-"$arch" cmake ninja-build pkg-config qemu-user-static
  qt6-base-dev-tools googletest dpkg-dev file lintian fakeroot git imagemagick
  desktop-file-utils appstream
  xvfb xauth xdotool x11-utils fonts-dejavu-core man-db bc attr acl strace
  util-linux e2fsprogs xfsprogs btrfs-progs dosfstools fuse3 bindfs exfat-fuse exfatprogs fusefat
)
# The development packages scripts/setup.sh installs on this machine, for ARCH instead.
mapfile -t libraries < <(grep -oE '\b(lib[a-z0-9.+-]+|qt6-[a-z0-9-]+)-dev\b' scripts/setup.sh | sort -u)
libraries+=(qt6-wayland)
wanted=("${tools[@]}" "${libraries[@]/%/:$arch}")

# One root is made or changed at a time: they share the package cache.
exec 9>"$cache.lock"
flock 9

if [ ! -x "$root/usr/bin/apt-get" ]; then
  command -v debootstrap >/dev/null || {
    echo "arch-root: installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
      --no-install-recommends debootstrap
  }
  mirror="$(host_mirror "$release")"
  rm -rf "$root"
  echo "arch-root: making the $arch build root from $mirror"
  debootstrap --variant=minbase --cache-dir="$cache/debootstrap" "$release" "$root.new" \
    "$mirror" >"$root.log" 2>&1 || {
    tail -n 30 "$root.log" >&2
    echo "arch-root: debootstrap failed" >&2
    exit 1
  }
  host_sources | awk -v host="$release" 'index($2, host) == 1 { print "deb", $0 }' \
    >"$root.new/etc/apt/sources.list"
  rm -f "$root.new"/etc/apt/sources.list.d/*
  # The root's own package cache stays empty; the shared one is bound in while apt runs.
  echo 'Binary::apt::APT::Keep-Downloaded-Packages "true";' >"$root.new/etc/apt/apt.conf.d/keep"
  mv "$root.new" "$root"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# Runs a command in the root with the mounts it needs, all in a namespace of its own.
in_root() {
  unshare --mount --pid --fork --propagation private bash -euo pipefail -c '
    root="$1" cache="$2" source="$3"
    shift 3
    # The root as a mount of its own, so that tests can make its mounts private.
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount -t sysfs -o ro sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmp "$root/tmp"
    mount -t tmpfs -o mode=755,nosuid,nodev run "$root/run"
    mount --bind "$cache" "$root/var/cache/apt/archives"
    mkdir -p "$root/src"
    mount --bind "$source" "$root/src"
    exec chroot "$root" /usr/bin/env -i \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 CI="${CI:-}" TERM="${TERM:-dumb}" "$@"
  ' arch-root "$root" "$cache/archives" "$(pwd)" "$@"
}

grep -qx "$arch" "$root/var/lib/dpkg/arch" 2>/dev/null || in_root dpkg --add-architecture "$arch"
installed="$(in_root dpkg-query -W -f='${binary:Package} ${db:Status-Status}\n' "${wanted[@]}" \
  2>/dev/null | awk '$2 == "installed" { print $1 }' || true)"
need=()
for package in "${wanted[@]}"; do
  case "$package" in
    *:*) grep -qxF "$package" <<<"$installed" ;;
    *) grep -qxE "$package(:amd64)?" <<<"$installed" ;;
  esac || need+=("$package")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "arch-root: installing into the $arch root: ${need[*]}"
  in_root apt-get -o DPkg::Lock::Timeout=900 update -qq
  in_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${need[@]}" >"$root.install.log" 2>&1 || {
    tail -n 40 "$root.install.log" >&2
    echo "arch-root: installing into the $arch root failed" >&2
    exit 1
  }
fi
flock -u 9

[ $# -gt 0 ] || set -- bash -i
in_root bash -c 'cd /src && exec "$@"' arch-root "$@"
