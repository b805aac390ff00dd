#!/usr/bin/env bash
# Awkward names through real X input: two files, one holding a newline and one not valid
# UTF-8, moved through the chooser; then a file named "-rf" renamed to a name typed with a
# leading dash and blanks at both ends. Each is checked byte for byte on the disk.
source "$(dirname "$0")/harness.sh"
e2e_setup "$1"
newline=$'line\nbreak'
not_utf8=$'\xff\xfe-bytes\x80'
printf 'first\n' >"$E2E_DIR/$newline"
printf 'second\n' >"$E2E_DIR/$not_utf8"
mkdir "$E2E_DIR/dest"
e2e_start

# Both entries of the file list selected, whatever their order; then Move into "dest".
e2e_keys Tab Tab space Down space Tab Tab space
chooser="$(e2e_focus_window '^Move File\(s\)\.\.\.$')"
e2e_keys Tab Down Return Tab space
e2e_wait_window_gone '^Move File\(s\)\.\.\.$'

[ "$(cat "$E2E_DIR/dest/$newline")" = first ] || e2e_fail "the name with a newline was not moved"
[ "$(cat "$E2E_DIR/dest/$not_utf8")" = second ] || e2e_fail "the name not in UTF-8 was not moved"
[ "$(find "$E2E_DIR/dest" -mindepth 1 -printf x | wc -c)" -eq 2 ] || e2e_fail "dest holds other names"
[ ! -e "$E2E_DIR/$newline" ] && [ ! -e "$E2E_DIR/$not_utf8" ] || e2e_fail "a source stayed"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
kill "$E2E_PID"
wait "$E2E_PID" 2>/dev/null || true

printf 'dashed\n' >"$E2E_DIR/-rf"
e2e_start
e2e_keys Tab Tab space
e2e_keys Tab Tab Tab space
prompt="$(e2e_focus_window '^Re-Name File To$')"
e2e_type " -i trailing "
e2e_keys Return
e2e_wait_window_gone '^Re-Name File To$'

e2e_wait_until test -e "$E2E_DIR/ -i trailing "
[ "$(cat "$E2E_DIR/ -i trailing ")" = dashed ] || e2e_fail "the renamed file holds the wrong bytes"
[ ! -e "$E2E_DIR/-rf" ] || e2e_fail "-rf is still there"
[ "$(find "$E2E_DIR" -mindepth 1 -maxdepth 1 ! -name '.*' -printf x | wc -c)" -eq 2 ] ||
  e2e_fail "other names appeared"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "awkward names: ok"
