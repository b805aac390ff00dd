#!/usr/bin/env bash
# Times tarnwick-bench side by side with the tools a user would otherwise use, on the same
# files, and prints the median time of each and their ratio. For Tarnwick's copies, moves and
# deletes the time is the handler's own, final commit included, as tarnwick-bench prints it
# ("transfer N ms"): a user's running program has paid its start already. The peers' time is
# their whole process.
#   bench/compare.sh [path/to/tarnwick-bench] [runs]
# Needs about 3 GiB free under ${TMPDIR:-/tmp}. The start-up pair needs Xvfb; the moves on
# loop-mounted ext4 and xfs images need root and mkfs.xfs, and run in a mount namespace of
# their own.
set -euo pipefail
if [ "$(id -u)" -eq 0 ] && [ -z "${TARNWICK_COMPARE_NAMESPACE:-}" ] && command -v unshare >/dev/null
then
  TARNWICK_COMPARE_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
bench="$(realpath "${1:-build/bench/tarnwick-bench}")"
bare="$(dirname "$bench")/tarnwick-bench-bare"
runs="${2:-5}"
work="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-compare-XXXXXX")"
trap 'umount "$work"/ext4 "$work"/xfs 2>/dev/null || true; rm -rf "$work"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null; true' EXIT
cd "$work"

# Seconds of one run of a command, after $prepare, untimed: the time it prints as
# "transfer N ms" where it prints one, its wall time otherwise.
timed() {
  local start end output
  eval "$prepare" >/dev/null 2>&1
  start=$EPOCHREALTIME
  output=$(eval "$1" 2>/dev/null) || true
  end=$EPOCHREALTIME
  if [[ $output =~ transfer\ ([0-9]+)\ ms ]]; then
    echo "${BASH_REMATCH[1]} / 1000" | bc -l
  else
    echo "$end - $start" | bc -l
  fi
}

# The journal commits (ext4) or log forces (xfs) that one run of a command makes on the file
# system mounted at $1, after $prepare, from the file system's own counters.
commits() {  # mount point, command
  local device count before
  device=$(basename "$(findmnt -no SOURCE "$1")")
  case $(findmnt -no FSTYPE "$1") in
    ext4) count="awk 'NR == 1 { print \$1 }' /proc/fs/jbd2/$device-*/info" ;;
    xfs) count="awk '\$1 == \"log\" { print \$5 }' /sys/fs/xfs/$device/stats/stats" ;;
  esac
  eval "$prepare" >/dev/null 2>&1
  before=$(eval "$count")
  eval "$2" >/dev/null 2>&1
  echo $(($(eval "$count") - before))
}

median() {
  sort -n | sed -n "$(((runs + 1) / 2))p"
}

# The two commands in turn, $runs times each, so that a disk busier at one moment weighs on
# both alike; prints the median of each and their ratio.
compare() {  # label, ours, theirs
  local ours=() theirs=() our their
  for _ in $(seq "$runs"); do
    ours+=("$(timed "$2")")
    theirs+=("$(timed "$3")")
  done
  our=$(printf '%s\n' "${ours[@]}" | median)
  their=$(printf '%s\n' "${theirs[@]}" | median)
  printf '%-34s ours %7.3f s   peer %7.3f s   ratio %5.2f\n' "$1" "$our" "$their" \
    "$(echo "$our / $their" | bc -l)"
}

echo "machine: $(nproc) cores"

mkdir big
(cd big && seq -f 'Report-%06g.dat' 0 99999 | xargs touch)
prepare=":"
compare "list 100,000 files" "$bench list big" "ls -1 big"

mkdir large
head -c 1073741824 /dev/urandom >large/large.bin
mkdir copy-ours copy-peer
# Each run copies onto no file: a copy onto its own earlier copy first reads both through to
# find them the same, which is another measure.
prepare="rm -f copy-ours/large.bin copy-peer/large.bin; sync"
compare "copy a 1 GiB file" "$bench copy large copy-ours" \
  "cp --reflink=never large/large.bin copy-peer/large.bin && sync copy-peer/large.bin"
rm -rf copy-ours copy-peer

mkdir template
for i in $(seq -w 1 1000); do head -c 65536 /dev/urandom >"template/f$i"; done
prepare="rm -rf s d; cp -a template s; mkdir d; sync"
compare "move 1,000 files of 64 KiB" "$bench move s d" "cp s/* d/ && sync && rm s/*"

# The same move and a copy on the journalled file systems a desktop has, against the durable
# peer that flushes each file (rsync --fsync) and the ones that flush once at the end; then a
# move of the 1 GiB file from one to the other.
if [ -n "${TARNWICK_COMPARE_NAMESPACE:-}" ] && command -v mkfs.xfs >/dev/null &&
  command -v rsync >/dev/null; then
  for fs in ext4 xfs; do
    truncate -s 3G "$fs.img"
    case $fs in
      ext4) mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$fs.img" ;;
      xfs) mkfs.xfs -q -f "$fs.img" ;;
    esac
    mkdir "$fs" && mount -o loop "$fs.img" "$fs"
    cp -a template "$fs/template"
    prepare="rm -rf $fs/s $fs/d; cp -a $fs/template $fs/s; mkdir $fs/d; sync"
    compare "move 1,000 files of 64 KiB, $fs" "$bench move $fs/s $fs/d" \
      "rsync -a --remove-source-files --fsync $fs/s/ $fs/d/"
    compare "  the same, against cp -a + sync + rm" "$bench move $fs/s $fs/d" \
      "cp -a $fs/s/* $fs/d/ && sync && rm $fs/s/*"
    printf '  journal commits a move: ours %s, rsync --fsync %s\n' \
      "$(commits "$fs" "$bench move $fs/s $fs/d")" \
      "$(commits "$fs" "rsync -a --remove-source-files --fsync $fs/s/ $fs/d/")"
    compare "copy 1,000 files of 64 KiB onto $fs" "$bench copy template $fs/d" \
      "cp -a template/* $fs/d/ && sync"
  done
  prepare="rm -rf ext4/big xfs/big; mkdir ext4/big xfs/big; cp large/large.bin ext4/big/; sync"
  compare "move a 1 GiB file from ext4 to xfs" "$bench move ext4/big xfs/big" \
    "rsync -a --remove-source-files --fsync ext4/big/ xfs/big/"
  compare "  the same, against mv + sync" "$bench move ext4/big xfs/big" \
    "mv ext4/big/large.bin xfs/big/ && sync"
  for fs in ext4 xfs; do umount "$fs" && rm -rf "$fs" "$fs.img"; done
fi
rm -rf large

rm -rf template && mkdir template && (cd template && seq -f 'd%05g.txt' 1 10000 | xargs touch)
prepare="rm -rf s; cp -a template s; sync"
compare "delete 10,000 files" "$bench delete s" "rm s/*"

if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display 2>/dev/null &
  xvfb=$!
  while [ ! -s display ]; do sleep 0.05; done
  export DISPLAY=":$(cat display)"
  prepare=":"
  compare "start to the main window shown" "$bench start" "$bare"
fi
