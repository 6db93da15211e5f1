#!/usr/bin/env bash
# Runs one build of the self-check program and compares its standard output,
# standard error and exit status, byte for byte, with what that build must give.
#   check_selfcheck.sh PROGRAM EXPECTED_STDOUT MODE
# MODE: pass | normalize-fault | no-state
set -u
prog=$1 expected=$2 mode=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

want_out=$work/want.out want_err=$work/want.err
case $mode in
  pass)
    cp "$expected" "$want_out"
    : >"$want_err"
    want_rc=0 ;;
  normalize-fault)
    grep -v -x -F 'ok: Normalize -1 leaves -1' "$expected" | sed '$d' >"$want_out"
    printf 'FAIL: Normalize -1 leaves -1\n1 failure(s)\n' >"$want_err"
    want_rc=1 ;;
  no-state)
    # The first reader check gets no state: its five lines are missing.
    grep -v '^ok: party reversed ' "$expected" | sed '$d' >"$want_out"
    printf 'FAIL: out of memory: cannot create an interpreter state\n1 failure(s)\n' >"$want_err"
    want_rc=1 ;;
  *) echo "unknown mode: $mode" >&2; exit 2 ;;
esac

status=0
check_run() {
  "$prog" "$@" >"$work/out" 2>"$work/err" </dev/null
  local rc=$?
  if ! cmp -s "$work/out" "$want_out"; then
    echo "standard output differs (args: $*):"; diff "$want_out" "$work/out"; status=1
  fi
  if ! cmp -s "$work/err" "$want_err"; then
    echo "standard error differs (args: $*):"; diff "$want_err" "$work/err"; status=1
  fi
  if [ "$rc" != "$want_rc" ]; then
    echo "exit status $rc, want $want_rc (args: $*)"; status=1
  fi
}

check_run
check_run --help extra arguments
[ "$status" = 0 ] && echo "$mode: $(wc -l <"$want_out") lines out, $(wc -l <"$want_err") lines err, exit $want_rc, as expected"
exit "$status"
