#!/usr/bin/env bash
# The launcher entry and the AppStream metainfo pass their validators without a remark.
set -euo pipefail
desktop="$1"
metainfo="$2"

remarks="$(desktop-file-validate "$desktop" 2>&1)" ||
  { echo "FAIL: desktop-file-validate: $remarks" >&2; exit 1; }
[ -z "$remarks" ] || { echo "FAIL: desktop-file-validate remarks: $remarks" >&2; exit 1; }
grep -qx 'Name=Tarnwick' "$desktop" || { echo "FAIL: Name" >&2; exit 1; }
grep -qx 'Icon=tarnwick' "$desktop" || { echo "FAIL: Icon" >&2; exit 1; }
grep -q '^Categories=.*FileManager;' "$desktop" ||
  { echo "FAIL: not among the file managers" >&2; exit 1; }

# The metainfo is written to AppStream 1.0 (Debian 13): a developer element with an id and
# a name. Debian 12's validator (AppStream 0.16) does not know that element yet and says so
# as an info, its one remark there; every other remark fails on either release.
version="$(appstreamcli --version | sed -n 's/^AppStream version: *//p')"
[ -n "$version" ] || { echo "FAIL: no AppStream version from appstreamcli" >&2; exit 1; }
# The project has no homepage, so the metainfo names none rather than one that does not
# exist; AppStream 1.0 warns of that, and the warning is read as the remark it is.
allowed='^$'
options=()
if [ "${version%%.*}" -lt 1 ]; then
  allowed='^I: org\.example\.tarnwick:[0-9]+: unknown-tag developer$'
else
  options=(--override=url-homepage-missing=info)
  allowed='^I: org\.example\.tarnwick(:[0-9~]+)?: url-homepage-missing$'
fi
report="$(appstreamcli validate --pedantic --no-net "${options[@]}" "$metainfo" 2>&1)" ||
  { echo "FAIL: appstreamcli $version: $report" >&2; exit 1; }
remarks="$(grep -E '^[EWIP]:' <<<"$report" | grep -Ev "$allowed" || true)"
if [ -n "$remarks" ]; then
  echo "FAIL: appstreamcli $version remarks: $remarks" >&2
  exit 1
fi
grep -q '<project_license>MIT</project_license>' "$metainfo" ||
  { echo "FAIL: metainfo does not give the MIT licence" >&2; exit 1; }
grep -Eq '<developer id="[^"]+">' "$metainfo" && grep -q '<name>The Tarnwick developers</name>' "$metainfo" ||
  { echo "FAIL: metainfo lacks the developer with an id and a name" >&2; exit 1; }
grep -q '<launchable type="desktop-id">tarnwick.desktop</launchable>' "$metainfo" ||
  { echo "FAIL: metainfo does not launch tarnwick.desktop" >&2; exit 1; }
grep -q '<release version="95.00"' "$metainfo" || { echo "FAIL: release version" >&2; exit 1; }
! grep -q 'example\.org' "$metainfo" ||
  { echo "FAIL: the metainfo names a placeholder address" >&2; exit 1; }
echo "launcher and metainfo: ok"
