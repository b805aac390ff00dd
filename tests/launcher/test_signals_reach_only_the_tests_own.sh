#!/usr/bin/env bash
# An end-to-end case notes the pids of what it starts and signals them as it ends. By then one
# of them may have ended, and its pid may name a process of another test that runs beside it:
# the case must leave that one alone and still end its own. The pid is handed on for certain
# in a PID namespace of the case's own, where the next pid can be set.
set -euo pipefail
skip() { echo "SKIP: $*"; exit 77; }
[ -n "${TARNWICK_TEST_KEEPER:-}" ] || { echo "FAIL: the launcher names no keeper"; exit 1; }
kill -0 "$TARNWICK_TEST_KEEPER" || { echo "FAIL: no keeper $TARNWICK_TEST_KEEPER"; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "setting the next pid needs root"
unshare --pid --fork --mount-proc true 2>/dev/null || skip "no PID namespace can be made here"

here="$(dirname "$(realpath "$0")")"
work="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-pids-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkfifo "$work/go"

# The namespace's first process stands for another test; the subshell for the case, with
# itself as the keeper of what it starts.
unshare --pid --fork --mount-proc bash -c '
  set -euo pipefail
  source "$1/../e2e/harness.sh"
  work="$2"
  (
    export TARNWICK_TEST_KEEPER=$BASHPID
    sleep 60 &
    echo $! >"$work/own"
    true &
    ended=$!
    wait "$ended"
    echo "$ended" >"$work/ended"
    read -r _ <"$work/go"
    e2e_signal -TERM "$ended"
    e2e_signal -TERM "$(cat "$work/own")"
  ) &
  case_shell=$!
  until [ -s "$work/ended" ]; do sleep 0.01; done
  ended="$(cat "$work/ended")"
  echo $((ended - 1)) >/proc/sys/kernel/ns_last_pid
  sleep 60 &
  other=$!
  echo go >"$work/go"
  wait "$case_shell"
  [ "$other" = "$ended" ] || { echo "FAIL: the pid $ended was not handed on ($other)"; exit 1; }
  kill -0 "$other" 2>/dev/null || { echo "FAIL: the case signalled the process that took its ended pid $ended"; exit 1; }
  own="$(cat "$work/own")"
  for _ in $(seq 100); do kill -0 "$own" 2>/dev/null || break; sleep 0.02; done
  ! kill -0 "$own" 2>/dev/null || { echo "FAIL: the case did not end its own process $own"; exit 1; }
  kill "$other"
' bash "$here" "$work"
echo "signals reach only the test's own: ok"
