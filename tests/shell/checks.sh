# Sourced by the shell-level tests: one line per check, and waits on a
# condition with the suite's one limit.

failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then
    echo "ok: $1"
  else
    echo "FAIL: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}

# Runs the command until it succeeds, for at most the suite's one limit
# (generous, so that a loaded machine is slow, not failing).
limit_s=120
wait_until() {
  local end=$((SECONDS + limit_s))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

# wait_until while the program PID runs. A program that has exited ends the
# test at once with its exit status and its standard error (the file ERR):
# what the test waits for can no longer come.
wait_while_running() {  # wait_while_running PID ERR COMMAND...
  local pid=$1 err=$2 status=0
  shift 2
  wait_until met_or_exited "$pid" "$@" || return 1
  kill -0 "$pid" 2>/dev/null && return 0
  wait "$pid" || status=$?
  echo "FAIL: the program exited with status $status; its standard error:"
  cat "$err"
  exit 1
}
met_or_exited() { "${@:2}" || ! kill -0 "$1" 2>/dev/null; }

# Removes a test's folder once the program's web processes, which outlive it
# by a moment, have stopped writing their caches into it.
remove_when_free() { wait_until rm -rf "$1" 2>/dev/null || rm -rf "$1"; }
