#!/usr/bin/env bash
# The benchmark tool runs the program's own operations and says by its exit status whether
# they worked.
set -euo pipefail
bench="$(realpath "$1")"
# A cross build's program runs through its emulator.
read -ra emulator <<<"${TARNWICK_EMULATOR:-}"
bench() { "${emulator[@]}" "$bench" "$@"; }
dir="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-bench-test-XXXXXX")"
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$dir"
mkdir src dst gone
for name in a b c; do echo "content $name" >"src/$name"; done

# A list tells the time of its work, a refresh that and its own, and both the count last.
[ "$(bench list src | sed -E 's/[0-9]+ ms$/N ms/')" = $'list N ms\n3' ] || fail "list"
[ "$(bench refresh src | sed -E 's/[0-9]+ ms$/N ms/')" = $'list N ms\nrefresh N ms\n3' ] ||
  fail "refresh"
# Each transfer and the delete tell the handler's own time.
timing='^transfer [0-9]+ ms$'
bench copy src dst | grep -Eq "$timing" || fail "copy"
for name in a b c; do cmp "src/$name" "dst/$name" || fail "copy content of $name"; done
if bench copy src src >/dev/null; then fail "a copy onto itself succeeded"; fi
cmp <(echo "content a") src/a || fail "the file copied onto itself changed"
rm dst/*
bench move src dst | grep -Eq "$timing" || fail "move"
[ -z "$(ls src)" ] && cmp <(echo "content b") dst/b || fail "move result"
bench delete dst | grep -Eq "$timing" || fail "delete"
[ -z "$(ls dst)" ] || fail "delete left files"
if bench list "$dir/missing" 2>/dev/null; then fail "listing a missing directory succeeded"; fi
if bench refresh "$dir/missing" 2>/dev/null; then fail "refreshing a missing directory succeeded"; fi
# One read of a directory serves both lists, and a refresh reads it once more: count the
# directory reads made on it, against those of an unsorted ls.
mkdir many
(cd many && seq -f 'Name-%05g.txt' 1 20000 | xargs touch)
reads() {  # command...: the directory read calls it makes on "many"
  strace -f -y -e trace=getdents64 -o trace "$@" >/dev/null 2>&1
  grep -c "getdents64([0-9]*<$(realpath many)>" trace
}
floor=$(reads ls -1U many)
listed=$(reads "${emulator[@]}" "$bench" list many)
refreshed=$(reads "${emulator[@]}" "$bench" refresh many)
[ "$floor" -gt 2 ] || fail "ls read the directory in $floor calls"
[ "$listed" -le $((floor * 6 / 5)) ] || fail "list made $listed directory reads, ls $floor"
[ "$refreshed" -ge $((floor * 2)) ] && [ "$refreshed" -le $((floor * 12 / 5)) ] ||
  fail "refresh made $refreshed directory reads, ls $floor"
echo "bench tool: ok"
