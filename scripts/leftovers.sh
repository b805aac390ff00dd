# Sourced by scripts/test.sh, also inside a build root: runs CTest with a mark of the run
# that every process the tests start inherits, and fails when such a process outlives it.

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
  # Their mount namespaces are held while they die, so that none dies as the last process of
  # its namespace: a FUSE daemon that did would unmount its own file system and wait on itself
  # for ever, and every sync on the machine with it.
  local pid held=() namespace
  for pid in $(cut -d' ' -f1 <<<"$left"); do
    exec {namespace}<"/proc/$pid/ns/mnt" && held+=("$namespace")
  done 2>/dev/null
  for pid in $(cut -d' ' -f1 <<<"$left"); do kill -KILL "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    [ -z "$(marked_processes)" ] && break
    sleep 0.1
  done
  for namespace in "${held[@]}"; do exec {namespace}<&-; done
  return 1
}

run_tests() {
  local status=0
  env "$run_mark" ctest "$@" || status=$?
  expect_no_leftovers || status=1
  return "$status"
}
