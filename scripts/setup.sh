#!/usr/bin/env bash
# Installs the Debian packages Tarnwick needs to build, test and run, skipping those already
# there, so it is safe to run again. Uses sudo when not run as root.
#   scripts/setup.sh [--arch arm64|armhf]
# With --arch, also what the cross build for that architecture needs: debootstrap and
# qemu-user here, and the build root that holds that architecture's libraries
# (scripts/arch-root.sh), made or brought up to date.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=""
if [ "${1:-}" = --arch ]; then
  arch="${2:-}"
  case "$arch" in
    arm64 | armhf) ;;
    *)
      echo "usage: $0 [--arch arm64|armhf]" >&2
      exit 2
      ;;
  esac
fi

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libgl-dev libxcb1-dev libxcb-ewmh-dev libwayland-dev libicu-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick
  desktop-file-utils appstream dpkg-dev file lintian
  util-linux e2fsprogs libmount-dev libudev-dev bindfs fuse3 bc fonts-dejavu-core strace
  libattr1-dev libacl1-dev attr acl dosfstools exfat-fuse exfatprogs fusefat xfsprogs btrfs-progs
  rsync
  weston qt6-wayland sway wtype openbox xfwm4 kwin-x11 mutter wmctrl
  dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi orca speech-dispatcher
)
# A cross build runs in a root of its own, made here, and its programs through qemu-user.
[ -z "$arch" ] || packages+=(debootstrap qemu-user-static)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    "${missing[@]}"
fi
[ -z "$arch" ] || "${as_root[@]}" scripts/arch-root.sh "$arch" true
