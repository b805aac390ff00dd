#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the unit and widget tests offscreen, the
# end-to-end tests under Xvfb, then the tests again under the sanitizers. Fails, too, when a
# process that the tests started is still running once they are over. With --arch, the
# suite of the cross build for that architecture instead, in its build root, every program
# run through qemu-user; --unit keeps to the unit and widget tests, and
# further arguments go to ctest. --default-only leaves the sanitizer pass out. --pass runs the
# tests of one pass again on the build already made, with no set-up and no build, further
# arguments going to ctest.
#   scripts/test.sh [--default-only]
#   scripts/test.sh --pass default|sanitize [CTEST-ARGUMENT...]
#   scripts/test.sh --arch arm64|armhf [--unit] [CTEST-ARGUMENT...]
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/leftovers.sh

default_pass() { run_tests --preset default "$@"; }
sanitize_pass() { run_tests --preset sanitize --label-exclude 'e2e|package' "$@"; }

if [ "${1:-}" = --pass ]; then
  case "${2:-}" in
    default | sanitize) ;;
    *)
      echo "usage: $0 --pass default|sanitize [CTEST-ARGUMENT...]" >&2
      exit 2
      ;;
  esac
  pass="$2"
  shift 2
  "${pass}_pass" "$@"
  exit
fi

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
  # The same check inside the root.
  exec scripts/arch-root.sh "$arch" bash -c 'source scripts/leftovers.sh && run_tests --preset "$@"' \
    leftovers "$arch" "$@"
fi

scripts/setup.sh
scripts/build.sh default
default_pass
[ "${1:-}" = --default-only ] && exit 0
scripts/build.sh sanitize
sanitize_pass
