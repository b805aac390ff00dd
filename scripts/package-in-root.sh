#!/usr/bin/env bash
# The Debian package of a cross build as a user of that architecture gets it: installed with
# apt into a fresh minimal root of arm64 or armhf Debian (this machine's release), where the
# program then starts under qemu-user. Needs root.
#
#   scripts/package-in-root.sh arm64|armhf       (scripts/test-in-root.sh RELEASE --arch ARCH)
#
# The package comes from the architecture's build root (scripts/build.sh --arch, then cpack).
# The foreign root is made with debootstrap in two stages; the second, and everything after
# it, runs the root's own programs through qemu-user, which a binfmt_misc instance of a user
# namespace of the script's own hands them to: nothing is registered on this machine. The
# root is removed afterwards; its packages are kept under /var/cache/apt/tarnwick-roots/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/root-sources.sh

arch="${1:-}"
case "$arch" in
  arm64)
    qemu=qemu-aarch64-static
    magic='\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
    mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    ;;
  armhf)
    qemu=qemu-arm-static
    magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00'
    mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    ;;
  *)
    echo "usage: $0 arm64|armhf" >&2
    exit 2
    ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "package-in-root: needs root" >&2; exit 1; }
started=$SECONDS

scripts/build.sh --arch "$arch" tarnwick tarnwick_icons tarnwick_docs
work="$(mktemp -d /var/tmp/tarnwick-package-root-XXXXXX)"
root="$work/root"
cleanup() {
  if findmnt -rn -o TARGET | grep -qF "$root"; then
    echo "package-in-root: mounts left under $root; not removing $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
rm -rf "build-$arch/packages"
scripts/arch-root.sh "$arch" cpack --config "build-$arch/CPackConfig.cmake" -G DEB \
  -B "build-$arch/packages" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
deb="$(ls "build-$arch"/packages/tarnwick_*_"$arch".deb)"
echo "package-in-root: $deb"

release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
mirror="$(host_mirror "$release")"
cache="/var/cache/apt/tarnwick-roots/$release-$arch"
mkdir -p "$cache/debootstrap" "$cache/archives/partial"
debootstrap --foreign --arch="$arch" --variant=minbase --cache-dir="$cache/debootstrap" \
  "$release" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -n 30 "$work/debootstrap.log" >&2
  echo "package-in-root: debootstrap failed" >&2
  exit 1
}
host_sources | awk -v host="$release" 'index($2, host) == 1 { print "deb", $0 }' \
  >"$work/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# A user namespace whose ids are this machine's own, one to one (so that the packages' files
# get their owners), written by this shell once the namespace stands.
mkfifo "$work/mapped"
unshare --user --mount --pid --fork --propagation private bash -euo pipefail -c '
  read -r _ <"$1/mapped"
  root="$1/root" cache="$2" qemu="$3" magic="$4" mask="$5"
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs -o mode=1777 tmp "$root/tmp"
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || {
    echo "package-in-root: no binfmt_misc of a user namespace of its own here (Linux 6.7+)" >&2
    exit 1
  }
  # F: the emulator is opened now, so it need not be inside the root.
  printf ":tarnwick-%s:M::%s:%s:/usr/bin/%s:F" "$qemu" "$magic" "$mask" "$qemu" \
    >/proc/sys/fs/binfmt_misc/register
  run() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
  # No device nodes can be made in the namespace; the root has the /dev of this machine,
  # as debootstrap expects of a container.
  run env container=lxc /debootstrap/debootstrap --second-stage >"$1/second-stage.log" 2>&1 || {
    tail -n 30 "$1/second-stage.log" >&2; exit 1; }
  cp "$1/sources.list" "$root/etc/apt/sources.list"
  mount --bind "$cache" "$root/var/cache/apt/archives"
  echo "package-in-root: installing the package with apt in the root"
  cp "$1/tarnwick.deb" "$root/tmp/tarnwick.deb"
  run apt-get -o DPkg::Lock::Timeout=900 update -qq
  run apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    /tmp/tarnwick.deb >"$1/install.log" 2>&1 || { tail -n 30 "$1/install.log" >&2; exit 1; }
  run dpkg-query -W -f="package-in-root: installed \${Package} \${Version} \${Architecture}\n" tarnwick
  version="$(run /usr/bin/tarnwick --version | head -n 1)"
  echo "package-in-root: tarnwick --version: $version"
  [ "$version" = "tarnwick $(run dpkg-query -W -f="\${Version}" tarnwick)" ]
  run mkdir -p -m 700 /tmp/runtime
  status=0
  run env XDG_RUNTIME_DIR=/tmp/runtime QT_QPA_PLATFORM=offscreen timeout 5 /usr/bin/tarnwick \
    >"$1/start.log" 2>&1 || status=$?
  [ "$status" = 124 ] || { echo "package-in-root: the program ended with $status:" >&2
    cat "$1/start.log" >&2; exit 1; }
  [ ! -s "$1/start.log" ] || { echo "package-in-root: the program said:" >&2
    cat "$1/start.log" >&2; exit 1; }
  echo "package-in-root: the program started and ran until stopped"
' package-in-root "$work" "$cache/archives" "$qemu" "$magic" "$mask" &
namespace=$!
until [ "$(readlink "/proc/$namespace/ns/user")" != "$(readlink /proc/self/ns/user)" ]; do
  sleep 0.05
done
echo "0 0 4294967295" >"/proc/$namespace/uid_map"
echo "0 0 4294967295" >"/proc/$namespace/gid_map"
cp "$deb" "$work/tarnwick.deb"
echo >"$work/mapped"
status=0
wait "$namespace" || status=$?
if [ "$status" -eq 0 ]; then
  echo "package-in-root: $arch: installed and started ($((SECONDS - started)) s in all)"
else
  echo "package-in-root: $arch: FAILED with status $status ($((SECONDS - started)) s in all)"
fi
exit "$status"
