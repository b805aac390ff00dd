#!/usr/bin/env bash
# The benchmark tool runs the program's own operations and says by its exit status whether
# they worked.
set -euo pipefail
bench="$(realpath "$1")"
dir="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-bench-test-XXXXXX")"
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$dir"
mkdir src dst gone
for name in a b c; do echo "content $name" >"src/$name"; done

[ "$("$bench" list src)" = 3 ] || fail "list"
"$bench" copy src/a dst || fail "copy"
cmp src/a dst/a || fail "copy content"
if "$bench" copy src/a src; then fail "a copy onto itself succeeded"; fi
cmp <(echo "content a") src/a || fail "the file copied onto itself changed"
"$bench" move src dst || fail "move"
[ -z "$(ls src)" ] && cmp <(echo "content b") dst/b || fail "move result"
"$bench" delete dst || fail "delete"
[ -z "$(ls dst)" ] || fail "delete left files"
if "$bench" list "$dir/missing" 2>/dev/null; then fail "listing a missing directory succeeded"; fi
echo "bench tool: ok"
