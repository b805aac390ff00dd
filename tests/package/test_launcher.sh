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

report="$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1)" ||
  { echo "FAIL: appstreamcli: $report" >&2; exit 1; }
if grep -qE '^[EWIP]:' <<<"$report"; then
  echo "FAIL: appstreamcli remarks: $report" >&2
  exit 1
fi
grep -q '<launchable type="desktop-id">tarnwick.desktop</launchable>' "$metainfo" ||
  { echo "FAIL: metainfo does not launch tarnwick.desktop" >&2; exit 1; }
grep -q '<release version="95.00"' "$metainfo" || { echo "FAIL: release version" >&2; exit 1; }
echo "launcher and metainfo: ok"
