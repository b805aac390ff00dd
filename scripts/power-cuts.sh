#!/usr/bin/env bash
# Cuts the power of loop-mounted ext4 and xfs images at random moments of a move of 200 files,
# many times, for Tarnwick and for mv and rsync under the very same cuts, while another process
# commits the journals all along, and prints what each left: files lost, partial files under a
# final name, stray names, files standing in both places. Tarnwick's copies, into an empty
# directory and over files of the same names, are cut too. Needs root, loop devices and a
# build (scripts/build.sh).
#   scripts/power-cuts.sh [cuts per mover and layout] [build dir] [tarnwick]
# With "tarnwick" as the third argument only Tarnwick's cases run.
set -euo pipefail
cd "$(dirname "$0")/.."
cuts="${1:-50}"
tests="$(realpath "${2:-build}")/tests/tarnwick_filesystem_tests"
[ -x "$tests" ] || { echo "no $tests: build first" >&2; exit 1; }

movers=(
  ""
  'mv "$SRC"/* "$DST"/'
  'rsync -a --remove-source-files "$SRC"/ "$DST"/'
  'rsync -a --remove-source-files --fsync "$SRC"/ "$DST"/'
)
moves=(ext4_Within ext4_AcrossCuttingTheDestination ext4_AcrossCuttingBoth
  xfs_Within xfs_AcrossCuttingTheDestination xfs_AcrossCuttingBoth)
copies=()
for fs in ext4 xfs; do
  for layout in Within AcrossCuttingTheDestination; do
    copies+=("${fs}_${layout}_Copy" "${fs}_${layout}_CopyReplacing")
  done
done
[ "${3:-}" = tarnwick ] && movers=("")

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
echo "$cuts cuts for each mover and layout, $(nproc) cores"
for index in "${!movers[@]}"; do
  layouts=("${moves[@]}")
  [ "$index" -eq 0 ] && layouts+=("${copies[@]}")
  # Each layout in a process of its own, with its own mount namespace and images.
  for layout in "${layouts[@]}"; do
    TARNWICK_POWER_CUTS="$cuts" TARNWICK_POWER_CUT_MOVER="${movers[$index]}" \
      QT_QPA_PLATFORM=offscreen "$tests" \
      --gtest_filter="EveryLayout/PowerCut.*/$layout" >"$out/$index-$layout" 2>&1 &
  done
  wait
  for layout in "${layouts[@]}"; do
    grep -E "^$layout, .* cuts" "$out/$index-$layout" ||
      { echo "$layout: no result"; tail -20 "$out/$index-$layout"; }
  done
done
