#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from the build tree, unpacked into a
# clean root, its control fields and files checked, and the program in it started, first
# offscreen and then under Xvfb, where its window must show with the icon.
set -euo pipefail
build="$(realpath "$1")"
harness="$2"
readme="$3"
# A cross build's program runs through its emulator.
read -ra E2E_EMULATOR <<<"${TARNWICK_EMULATOR:-}"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
# The package is for the machine the build is for: this one's, or a cross build's target.
architecture="$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' \
  "$build/CPackConfig.cmake")"
architecture="${architecture:-$(dpkg --print-architecture)}"
deb="$work/out/tarnwick_95.00_${architecture}.deb"
[ -f "$deb" ] || fail "no package $deb: $(ls "$work/out")"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] ||
  fail "architecture $(dpkg-deb -f "$deb" Architecture), not $architecture"

[ "$(dpkg-deb -f "$deb" Package)" = tarnwick ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 95.00 ] || fail "version $(dpkg-deb -f "$deb" Version)"
# The maintainers' address is the build's one setting, wherever the package names it.
address="$(sed -n 's/^TARNWICK_CONTACT_ADDRESS:STRING=//p' "$build/CMakeCache.txt")"
[ -n "$address" ] || fail "the build sets no contact address"
maintainer="The Tarnwick developers <$address>"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] ||
  fail "maintainer $(dpkg-deb -f "$deb" Maintainer), not $maintainer"
root="$work/root"
dpkg-deb -x "$deb" "$root"
expected=(
  usr/bin/tarnwick
  usr/share/applications/tarnwick.desktop
  usr/share/metainfo/org.example.tarnwick.metainfo.xml
  usr/share/man/man1/tarnwick.1.gz
  usr/share/doc/tarnwick/copyright
  usr/share/doc/tarnwick/changelog.gz
)
for size in 16 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/tarnwick.png")
done
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "package lacks /$file"
done
[ -x "$root/usr/bin/tarnwick" ] || fail "program not executable"

# It depends on the package of every library the program links, whatever the release calls
# it (libqt6core6 on Debian 12, libqt6core6t64 on Debian 13): read from the program's own
# needs and the packages that hold those libraries here.
depends="$(dpkg-deb -f "$deb" Depends)"
depended="$(tr ',' '\n' <<<"$depends" | awk '{print $1}')"
multiarch="$(dpkg-architecture -a "$architecture" -qDEB_HOST_MULTIARCH 2>/dev/null)"
needed="$(readelf -dW "$root/usr/bin/tarnwick" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
grep -qx 'libQt6Widgets.so.6' <<<"$needed" || fail "the program does not link Qt Widgets: $needed"
while read -r library; do
  holders="$(dpkg -S "*/$library" 2>/dev/null || true)"
  holder="$(awk -v tail="/$multiarch/$library" -F': ' '
    substr($2, length($2) - length(tail) + 1) == tail { sub(/:.*/, "", $1); print $1; exit }' \
    <<<"$holders")"
  [ -n "$holder" ] || fail "no installed package holds $library"
  grep -qxF "$holder" <<<"$depended" || fail "Depends lacks $holder (for $library): $depends"
done <<<"$needed"
[ "$(dpkg-deb -f "$deb" Recommends)" = qt6-wayland ] ||
  fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"

# Hardened: full RELRO with every symbol bound at start, a position-independent program,
# the stack protector and the checked string and memory calls.
program="$root/usr/bin/tarnwick"
segments="$(readelf -lW "$program")"
dynamic="$(readelf -dW "$program")"
symbols="$(readelf --dyn-syms -W "$program")"
grep -q GNU_RELRO <<<"$segments" || fail "no RELRO"
grep -Eq 'FLAGS.*(BIND_NOW| NOW)' <<<"$dynamic" || fail "not bound at start (BIND_NOW)"
grep -q 'FLAGS_1.* PIE' <<<"$dynamic" || fail "not a position-independent program"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
grep -Eq '__(memcpy|memmove|memset|strcpy|strcat|[a-z]*printf|read|poll)_chk' <<<"$symbols" ||
  fail "no checked calls (FORTIFY_SOURCE)"

# The documents Debian wants: a machine-readable MIT copyright, a changelog for this
# version, and a manual page that man reads without a warning.
copyright="$root/usr/share/doc/tarnwick/copyright"
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not machine-readable"
grep -qx 'License: Expat' "$copyright" || fail "copyright does not give the MIT (Expat) licence"
zcat "$root/usr/share/doc/tarnwick/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = 95.00 ] ||
  fail "changelog version: $(dpkg-parsechangelog -l "$work/changelog" -S Version)"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)" = "$maintainer" ] ||
  fail "changelog maintainer: $(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)"
grep -qxF "Upstream-Contact: $maintainer" "$copyright" || fail "copyright names another contact"
warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/tarnwick.1.gz" 2>&1 >"$work/man.txt")"
[ -z "$warnings" ] || fail "man page warnings: $warnings"
grep -q -- '--version' "$work/man.txt" || fail "man page lacks --version"

# lintian: no error and no warning but those the README justifies, and no hardening remark
# of any kind.
justified="$(awk '/^### What lintian may say/ { on = 1; next } /^#/ { on = 0 }
  on && /^- `/ { split($0, part, "`"); print part[2] }' "$readme")"
# Its scratch files (mldbm-*) in the case's own directory, which goes with it.
TMPDIR="$work" lintian --fail-on none --display-info "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian did not run: $(cat "$work/lintian.log")"
while read -r severity _ tag _; do
  case "$severity" in
    E: | W:) grep -qxF "$tag" <<<"$justified" || fail "lintian: $severity $tag (not justified in the README)" ;;
    *) [[ "$tag" != hardening-* ]] || fail "lintian: $severity $tag" ;;
  esac
done < <(grep -E '^[EWIPX]: ' "$work/lintian.log")

# Offscreen: it starts, shows its window and runs until stopped, saying nothing.
mkdir -p "$work/cwd" "$work/runtime"
chmod 700 "$work/runtime"
status=0
(cd "$work/cwd" &&
  XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    timeout 2 "${E2E_EMULATOR[@]}" "$root/usr/bin/tarnwick" >"$work/out.log" 2>&1) || status=$?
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
