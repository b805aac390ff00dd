#!/usr/bin/env bash
# Times the lists on a large directory side by side with the floor of one unsorted read and
# with a bare Qt list, a refresh against the list before it, and the start in that directory
# against a bare Qt window; counts the directory read calls and reads the peak memory of a
# list and of a refresh after it. The million-file list and its refresh are the program's
# own "list N ms" and "refresh N ms", the work alone (its start is paid once a session); the
# peers' times are their whole process.
#   bench/lists.sh [path/to/tarnwick-bench] [runs] [count]
# Needs strace and GNU time, and about 1 GiB free under ${TMPDIR:-/tmp} for a million files;
# the start needs Xvfb.
set -euo pipefail
bench="$(realpath "${1:-build/bench/tarnwick-bench}")"
bare="$(dirname "$bench")/tarnwick-bench-bare"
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

# The seconds of the work a command reports on its line "LABEL N ms".
work() {  # label, command...
  local label=$1 output
  shift
  output=$("$@" 2>/dev/null)
  if ! [[ $output =~ (^|$'\n')$label\ ([0-9]+)\ ms ]]; then
    echo "no '$label N ms' line from: $*" >&2
    return 1
  fi
  echo "${BASH_REMATCH[2]} / 1000" | bc -l
}

# Runs the two measures in turn, so a drift of the machine's speed touches both alike, and
# prints the median of each and the median of the ratios of the pairs. A measure is a
# command line that prints seconds, such as "wall ls -1U many".
compare() {  # label, ours, peer
  local ours=() peers=() ratios=() a b
  for _ in $(seq "$runs"); do
    a=$(eval "$2")
    b=$(eval "$3")
    ours+=("$a") peers+=("$b") ratios+=("$(echo "$a / $b" | bc -l)")
  done
  report "$1" "${ours[*]}" "${peers[*]}" "${ratios[*]}"
}

report() {  # label, ours, peers, ratios (each a list of seconds)
  printf '%-40s ours %7.3f s   peer %7.3f s   ratio %5.2f\n' "$1" \
    "$(printf '%s\n' $2 | middle)" "$(printf '%s\n' $3 | middle)" \
    "$(printf '%s\n' $4 | middle)"
}

# A refresh against the list of the same run: both lines come from one process.
compare_refresh() {  # directory
  local lists=() refreshes=() ratios=() output list refresh
  for _ in $(seq "$runs"); do
    output=$("$bench" refresh "$1" 2>/dev/null)
    [[ $output =~ list\ ([0-9]+)\ ms.*refresh\ ([0-9]+)\ ms ]]
    list=$(echo "${BASH_REMATCH[1]} / 1000" | bc -l)
    refresh=$(echo "${BASH_REMATCH[2]} / 1000" | bc -l)
    lists+=("$list") refreshes+=("$refresh") ratios+=("$(echo "$refresh / $list" | bc -l)")
  done
  report "refresh after the list (peer: the list)" "${refreshes[*]}" "${lists[*]}" "${ratios[*]}"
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

compare "list $count files, the work alone" "work list $bench list many" "wall ls -1U many"
compare_refresh many
compare "list 100,000 files" "wall $bench list some" "wall ls -1 some"
compare "list 100,000 files, bare Qt list" "wall $bench list some" "wall $bench bare-list some"
echo "directory reads, list $count files:    ours $(reads many "$bench" list many)" \
  "  ls -1U $(reads many ls -1U many)   refresh $(reads many "$bench" refresh many)"
echo "peak memory, $count files: list $(peak "$bench" list many) KiB" \
  "  list then refresh $(peak "$bench" refresh many) KiB"

if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display 2>/dev/null &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
  while [ ! -s display ]; do sleep 0.05; done
  export DISPLAY=":$(cat display)"
  mkdir small && touch small/a small/b
  compare "start to the window shown, 2 files" "cd small && wall $bench start" "wall $bare"
  compare "start to the window shown, $count files" "cd many && wall $bench start" \
    "wall $bare"
fi
