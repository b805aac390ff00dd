#!/usr/bin/env bash
# Times tarnwick-bench side by side with the tools a user would otherwise use, on the same
# files, and prints the median wall time of each and their ratio.
#   bench/compare.sh [path/to/tarnwick-bench] [runs]
# Needs about 3 GiB free under ${TMPDIR:-/tmp}. The start-up pair needs Xvfb.
set -euo pipefail
bench="$(realpath "${1:-build/bench/tarnwick-bench}")"
runs="${2:-5}"
work="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-compare-XXXXXX")"
trap 'rm -rf "$work"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null; true' EXIT
cd "$work"

# Median wall seconds of a command over $runs runs; $prepare runs untimed before each.
median() {
  local times=() start
  for _ in $(seq "$runs"); do
    eval "$prepare"
    start=$EPOCHREALTIME
    eval "$1" >/dev/null 2>&1
    times+=("$(echo "$EPOCHREALTIME - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

compare() {  # label, ours, theirs
  local ours theirs
  ours=$(median "$2")
  theirs=$(median "$3")
  printf '%-34s ours %7.3f s   peer %7.3f s   ratio %5.2f\n' "$1" "$ours" "$theirs" \
    "$(echo "$ours / $theirs" | bc -l)"
}

echo "machine: $(nproc) cores"

mkdir big
(cd big && seq -f 'Report-%06g.dat' 0 99999 | xargs touch)
prepare=":"
compare "list 100,000 files" "$bench list big" "ls -1 big"

head -c 1073741824 /dev/urandom >large.bin
mkdir copy-ours copy-peer
compare "copy a 1 GiB file" "$bench copy large.bin copy-ours" \
  "cp --reflink=never large.bin copy-peer/large.bin && sync copy-peer/large.bin"
rm -rf large.bin copy-ours copy-peer

mkdir template
for i in $(seq -w 1 1000); do head -c 65536 /dev/urandom >"template/f$i"; done
prepare="rm -rf s d; cp -a template s; mkdir d; sync"
compare "move 1,000 files of 64 KiB" "$bench move s d" "cp s/* d/ && sync && rm s/*"

rm -rf template && mkdir template && (cd template && seq -f 'd%05g.txt' 1 10000 | xargs touch)
prepare="rm -rf s; cp -a template s; sync"
compare "delete 10,000 files" "$bench delete s" "rm s/*"

if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display 2>/dev/null &
  xvfb=$!
  while [ ! -s display ]; do sleep 0.05; done
  export DISPLAY=":$(cat display)"
  prepare=":"
  compare "start to the main window shown" "$bench start" "$bench bare"
fi
