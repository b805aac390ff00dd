#!/usr/bin/env bash
# Installs the Debian packages Tarnwick needs to build, test and run, skipping those already
# there, so it is safe to run again. Uses sudo when not run as root.
set -euo pipefail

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
  dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
  "${missing[@]}"
