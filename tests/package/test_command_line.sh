#!/usr/bin/env bash
# The command line as GNU programs and Qt programs have it: --help and --version answer on
# standard output and exit 0, Qt's own options are taken by Qt, and anything else is refused
# with one line and a hint on standard error and status 2, without opening a window.
set -euo pipefail
program="$(realpath "$1")"
harness="$2"
# arguments: the command line's answers, offscreen; style: -style under X.
part="${3:-arguments}"
# A cross build's program runs through its emulator.
read -ra run <<<"${TARNWICK_EMULATOR:-}"
run+=("$program")

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

work="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-cli-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen

if [ "$part" = arguments ]; then
  hint="Try 'tarnwick --help' for more information."
  # arguments | status | first line of stdout | stderr (both lines joined by |)
  # Status 124 is timeout's: the program started and ran until stopped.
  cases=(
    "--help|0|Usage: tarnwick [QT-OPTION]...|"
    "--version|0|tarnwick 95.00|"
    "-platform offscreen --version|0|tarnwick 95.00|"
    "--bogus|2||tarnwick: unrecognized option '--bogus'|$hint"
    "-x|2||tarnwick: unrecognized option '-x'|$hint"
    "/tmp|2||tarnwick: unexpected argument '/tmp'|$hint"
    "-|2||tarnwick: unexpected argument '-'|$hint"
    "-- --help|2||tarnwick: unexpected argument '--help'|$hint"
    "-style Fusion extra|2||tarnwick: unexpected argument 'extra'|$hint"
    "-style Fusion|124||"
    "-reverse|124||"
    "-platform offscreen|124||"
  )
  for case in "${cases[@]}"; do
    IFS='|' read -r arguments status first errors <<<"$case"
    read -ra argv <<<"$arguments"
    got=0
    (cd "$work" && timeout 2 "${run[@]}" "${argv[@]}" >"$work/out" 2>"$work/err") || got=$?
    [ "$got" = "$status" ] || fail "'$arguments': status $got, not $status: $(cat "$work/err")"
    [ "$(head -n 1 "$work/out")" = "$first" ] || fail "'$arguments': stdout $(head -n 1 "$work/out")"
    [ "$(paste -sd '|' "$work/err")" = "$errors" ] ||
      fail "'$arguments': stderr $(cat "$work/err")"
  done

  # The usage text fits a terminal and says that the program takes no directory.
  [ "$(awk 'length > 79' < <("${run[@]}" --help))" = "" ] || fail "--help lines over 79 columns"
  "${run[@]}" --help | grep -q -- '--version' || fail "--help does not list --version"
  # --help and --version need no display: they are answered before the toolkit starts.
  (unset DISPLAY WAYLAND_DISPLAY; QT_QPA_PLATFORM=xcb "${run[@]}" --version >/dev/null) ||
    fail "--version without a display"
  # A refusal needs no display either, and an argument shows escaped as names show, so what it
  # holds never reaches the terminal as control codes.
  no_display_cases=(
    "--bogus|tarnwick: unrecognized option '--bogus'"
    "/tmp|tarnwick: unexpected argument '/tmp'"
    "-style Fusion extra|tarnwick: unexpected argument 'extra'"
    "--style=Fusion -reverse extra|tarnwick: unexpected argument 'extra'"
    "-reverse=1|tarnwick: unrecognized option '-reverse=1'"
    $'\e]0;owned\a|tarnwick: unexpected argument \'\\u{001B}]0;owned\\u{0007}\''
  )
  for case in "${no_display_cases[@]}"; do
    IFS='|' read -r arguments expected <<<"$case"
    read -ra argv <<<"$arguments"
    got=0
    (unset DISPLAY WAYLAND_DISPLAY; QT_QPA_PLATFORM=xcb timeout 10 "${run[@]}" "${argv[@]}" \
      >/dev/null 2>"$work/err") || got=$?
    [ "$got" = 2 ] || fail "'$arguments' without a display: status $got, not 2"
    [ "$(head -n 1 "$work/err")" = "$expected" ] ||
      fail "'$arguments' without a display said $(head -n 1 "$work/err" | od -c | head -n 2)"
  done
  # A failed write of the answer is an error, as with GNU programs.
  got=0
  "${run[@]}" --help >/dev/full 2>"$work/err" || got=$?
  [ "$got" = 1 ] || fail "--help to a full disk: status $got"
  grep -q "write error: No space left on device" "$work/err" || fail "--help to a full disk said $(cat "$work/err")"
  # -platform is Qt's: with no usable platform in the environment it picks the one named.
  got=0
  (cd "$work" && QT_QPA_PLATFORM=none timeout 2 "${run[@]}" -platform offscreen >/dev/null 2>&1) ||
    got=$?
  [ "$got" = 124 ] || fail "-platform offscreen was not taken: status $got"
  [ "$failures" = 0 ] || exit 1
  exit 0
fi

# -style is Qt's too: under X the window is drawn in the style named. Under qemu-user, with
# other emulated tests beside it, two starts in one style were seen to draw windows that differ
# (always by the same count of pixels, cause not found); the native suites check it there.
[ -z "${TARNWICK_EMULATOR:-}" ] || {
  echo "SKIP: the style case runs in the native suites (under qemu-user two starts may differ)"
  exit 77
}
source "$harness"
e2e_setup "$program"
trap 'e2e_cleanup; rm -rf "$work"' EXIT
difference() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
# The window as it is once it has settled: two takes a moment apart agree (a slow machine, or
# the emulator, may still be drawing it after the window is mapped).
settled_take() {  # picture
  sleep 0.5
  import -window "$E2E_WINDOW" "$1"
  for _ in $(seq 40); do
    sleep 0.25
    import -window "$E2E_WINDOW" "$work/take.png"
    [ "$(difference "$1" "$work/take.png")" = 0 ] && return 0
    mv "$work/take.png" "$1"
  done
  e2e_fail "the window was still changing after 10 s"
}
shot() {  # style, picture
  printf '#!/bin/bash\nexec%s -style %s\n' "$(printf ' %q' "${run[@]}")" "$1" >"$work/with-$1"
  chmod +x "$work/with-$1"
  E2E_PROGRAM="$work/with-$1"
  E2E_EMULATOR=()
  e2e_start
  settled_take "$2"
  kill "$E2E_PID"
  wait "$E2E_PID" 2>/dev/null || true
  E2E_PID=""
  e2e_wait_window_gone '^Tarnwick$'
}
shot Fusion "$work/fusion.png"
shot Windows "$work/windows.png"
shot Fusion "$work/fusion-again.png"
[ "$(difference "$work/fusion.png" "$work/fusion-again.png")" = 0 ] ||
  e2e_fail "two Fusion windows differ: $(difference "$work/fusion.png" "$work/fusion-again.png")"
[ "$(difference "$work/fusion.png" "$work/windows.png")" != 0 ] ||
  e2e_fail "-style Windows drew the same window as -style Fusion"
echo "command line: ok"
