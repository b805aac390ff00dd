#!/usr/bin/env bash
# Times the lists on a large directory side by side with the floor of one unsorted read and
# with a bare Qt list, counts the directory read calls and reads the peak memory of a list
# and of a refresh after it.
#   bench/lists.sh [path/to/tarnwick-bench] [runs] [count]
# Needs strace and GNU time, and about 1 GiB free under ${TMPDIR:-/tmp} for a million files.
set -euo pipefail
bench="$(realpath "${1:-build/bench/tarnwick-bench}")"
runs="${2:-5}"
count="${3:-1000000}"
here="$(dirname "$(realpath "$0")")"
work="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-lists-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

wall() {  # command...: wall seconds of one run
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  echo "$EPOCHREALTIME - $start" | bc -l
}

middle() { sort -n | sed -n "$(((runs + 1) / 2))p"; }

# Runs the two commands in turn, so a drift of the machine's speed touches both alike, and
# prints the median of each and the median of the ratios of the pairs.
compare() {  # label, ours, peer
  local ours=() peers=() ratios=() a b
  for _ in $(seq "$runs"); do
    a=$(wall $2)
    b=$(wall $3)
    ours+=("$a") peers+=("$b") ratios+=("$(echo "$a / $b" | bc -l)")
  done
  printf '%-36s ours %7.3f s   peer %7.3f s   ratio %5.2f\n' "$1" \
    "$(printf '%s\n' "${ours[@]}" | middle)" "$(printf '%s\n' "${peers[@]}" | middle)" \
    "$(printf '%s\n' "${ratios[@]}" | middle)"
}

reads() {  # directory, command...: the directory read calls the command makes on it
  local directory="$work/$1"
  shift
  strace -f -y -e trace=getdents64 -o trace "$@" >/dev/null 2>&1
  grep -c "getdents64([0-9]*<$directory>" trace
}

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

echo "machine: $(nproc) cores; making $count files and 100,000 files"
bash "$here/make_names.sh" many "$count"
bash "$here/make_names.sh" some 100000
# Warm the cache, as a user's second look at the directory would find it.
ls -1U many >/dev/null
ls -1U some >/dev/null

compare "list $count files" "$bench list many" "ls -1U many"
compare "list 100,000 files" "$bench list some" "ls -1 some"
compare "list 100,000 files, bare Qt list" "$bench list some" "$bench bare-list some"
echo "directory reads, list $count files:    ours $(reads many "$bench" list many)" \
  "  ls -1U $(reads many ls -1U many)   refresh $(reads many "$bench" refresh many)"
echo "peak memory, $count files: list $(peak "$bench" list many) KiB" \
  "  list then refresh $(peak "$bench" refresh many) KiB"
