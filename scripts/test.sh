#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the unit and widget tests offscreen, the
# end-to-end tests under Xvfb, then the tests again under the sanitizers. Fails, too, when a
# process that the tests started is still running once they are over. With --arch, the
# suite of the cross build for that architecture instead, in its build root, every program
# run through qemu-user; --unit keeps to the unit and widget tests, and
# further arguments go to ctest. --default-only leaves the sanitizer pass out.
#   scripts/test.sh [--default-only]
#   scripts/test.sh --arch arm64|armhf [--unit] [CTEST-ARGUMENT...]
set -euo pipefail
cd "$(dirname "$0")/.."

# Every process the tests start inherits this mark, whatever group or session it moves to;
# other work on the machine does not carry it.
run_mark="TARNWICK_TEST_RUN=$(date +%s%N)-$$"

# The processes that carry the mark, but for this shell: "pid command line", one a line. Read
# with the shell's own builtins, so that no helper process carries the mark while it looks.
marked_processes() {
  local entry environ pid command
  for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] && continue
    {
      while IFS= read -r -d '' entry; do
        if [ "$entry" = "$run_mark" ]; then
          command=""
          while IFS= read -r -d '' entry; do command+="$entry "; done <"/proc/$pid/cmdline"
          echo "$pid ${command:-?}"
          break
        fi
      done <"$environ"
    } 2>/dev/null || true
  done
}

# Fails the run when processes of the tests outlive them, after a moment for those already
# ending; lists and ends them.
expect_no_leftovers() {
  local left=""
  for _ in $(seq 20); do
    left="$(marked_processes)"
    [ -z "$left" ] && return 0
    sleep 0.1
  done
  echo "test.sh: processes started by the tests are still running after them:" >&2
  echo "$left" | sed 's/^/  /' >&2
  local pid
  for pid in $(cut -d' ' -f1 <<<"$left"); do kill -KILL "$pid" 2>/dev/null || true; done
  return 1
}

run_tests() {
  local status=0
  env "$run_mark" ctest "$@" || status=$?
  expect_no_leftovers || status=1
  return "$status"
}

if [ "${1:-}" = --arch ]; then
  arch="${2:-}"
  shift 2 || shift $#
  if [ "${1:-}" = --unit ]; then
    shift
    scripts/build.sh --arch "$arch" tarnwick tarnwick_tests
    # The test programs left unbuilt each stand as one "_NOT_BUILT" test.
    set -- --label-exclude 'faults|filesystems|e2e|package' -E '_NOT_BUILT$|^bench\.' "$@"
  else
    scripts/build.sh --arch "$arch"
  fi
  exec scripts/arch-root.sh "$arch" ctest --preset "$arch" "$@"
fi

scripts/setup.sh
scripts/build.sh default
run_tests --preset default
[ "${1:-}" = --default-only ] && exit 0
scripts/build.sh sanitize
run_tests --preset sanitize --label-exclude 'e2e|package'
