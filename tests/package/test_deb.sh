#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from the build tree, unpacked into a
# clean root, its control fields and files checked, and the program in it started, first
# offscreen and then under Xvfb, where its window must show with the icon.
set -euo pipefail
build="$(realpath "$1")"
harness="$2"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$work/out/tarnwick_95.00_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb: $(ls "$work/out")"

[ "$(dpkg-deb -f "$deb" Package)" = tarnwick ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 95.00 ] || fail "version $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "The Tarnwick developers <tarnwick@example.org>" ] ||
  fail "maintainer"
depends="$(dpkg-deb -f "$deb" Depends)"
depended="$(tr ',' '\n' <<<"$depends" | awk '{print $1}')"
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
  grep -qxF "$library" <<<"$depended" || fail "Depends lacks $library: $depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
expected=(
  usr/bin/tarnwick
  usr/share/applications/tarnwick.desktop
  usr/share/metainfo/org.example.tarnwick.metainfo.xml
)
for size in 16 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/tarnwick.png")
done
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "package lacks /$file"
done
[ -x "$root/usr/bin/tarnwick" ] || fail "program not executable"
desktop-file-validate "$root/usr/share/applications/tarnwick.desktop" ||
  fail "installed launcher"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.tarnwick.metainfo.xml" \
  >/dev/null || fail "installed metainfo"

# Offscreen: it starts, shows its window and runs until stopped, saying nothing.
mkdir -p "$work/cwd" "$work/runtime"
chmod 700 "$work/runtime"
status=0
(cd "$work/cwd" &&
  XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    timeout 2 "$root/usr/bin/tarnwick" >"$work/out.log" 2>&1) || status=$?
[ "$status" = 124 ] || fail "offscreen run ended with $status: $(cat "$work/out.log")"
[ ! -s "$work/out.log" ] || fail "offscreen run said: $(cat "$work/out.log")"

# On an X server: its window appears, with the icon at 16 and 32 pixels.
source "$harness"
e2e_setup "$root/usr/bin/tarnwick"
trap 'e2e_cleanup; rm -rf "$work"' EXIT
e2e_start
icon="$(xprop -id "$E2E_WINDOW" _NET_WM_ICON)"
grep -q "Icon (16 x 16)" <<<"$icon" || fail "window icon lacks 16 x 16"
grep -q "Icon (32 x 32)" <<<"$icon" || fail "window icon lacks 32 x 32"
xprop -id "$E2E_WINDOW" WM_CLASS | grep -q '"tarnwick"' || fail "WM_CLASS"
echo "package: ok"
