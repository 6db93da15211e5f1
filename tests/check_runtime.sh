#!/usr/bin/env bash
# --fix proven against what Lua passes at run time. Each fixture under
# runtime/ is copied and run under Lua 5.4 with engine functions that print
# the record the engine reads (the host), then fixed in place with
# skribargs-explain --check --fix, then run again: the two outputs must be
# the same. A fixture whose first line says "-- runtime: changes" must be
# rewritten, so the check cannot pass by fixing nothing; any other must be
# left byte for byte. A .skribargs beside a fixture names the engine's own
# calls for both the host and the tool.
#   check_runtime.sh SKRIBARGS_EXPLAIN RUNTIME_HOST FIXTURE_DIR
set -euo pipefail

explain=$1
host=$2
fixtures=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/f"
cp -R "$fixtures/." "$work/f/"

failures=0
checked=0
changed=0

fail() {
  echo "FAIL: $1" >&2
  failures=$((failures + 1))
}

# The NAME=READER pairs of the .skribargs beside a script, "none" lines left out.
engine_names() {
  local config
  config="$(dirname "$1")/.skribargs"
  [[ -f $config ]] || return 0
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "$config" | grep -v -e '^$' -e '=none$' || true
}

while IFS= read -r -d '' script; do
  name=${script#"$work/f/"}
  mapfile -t calls < <(engine_names "$script")
  cp "$script" "$work/before"
  if ! "$host" "$script" "${calls[@]}" >"$work/a.out" 2>"$work/a.err"; then
    fail "$name does not run before the fix: $(cat "$work/a.err")"
    continue
  fi
  status=0
  "$explain" --check --fix "$script" >"$work/fix.out" 2>&1 || status=$?
  if ((status > 1)); then
    fail "$name: --fix exited $status: $(cat "$work/fix.out")"
    continue
  fi
  if ! "$host" "$script" "${calls[@]}" >"$work/b.out" 2>"$work/b.err"; then
    fail "$name does not run after the fix: $(cat "$work/b.err")"
    continue
  fi
  if ! diff -u "$work/a.out" "$work/b.out" >"$work/diff"; then
    fail "$name: the engine receives something else after the fix:"
    cat "$work/diff" >&2
    diff -u "$work/before" "$script" >&2 || true
  fi
  if [[ ! -s $work/a.out ]]; then
    fail "$name calls nothing: the check would be empty"
  fi
  if head -n 3 "$script" | grep -q -- '-- runtime: changes'; then
    if cmp -s "$work/before" "$script"; then
      fail "$name was meant to be rewritten and was not: $(cat "$work/fix.out")"
    else
      changed=$((changed + 1))
    fi
  elif ! cmp -s "$work/before" "$script"; then
    fail "$name was rewritten, and was meant to stay as it is:"
    diff -u "$work/before" "$script" >&2 || true
  fi
  checked=$((checked + 1))
done < <(find "$work/f" -name '*.lua' -print0 | sort -z)

if ((checked == 0 || changed == 0)); then
  fail "no fixture was checked, or none was rewritten ($checked checked, $changed rewritten)"
fi
echo "$checked fixtures run before and after --fix, $changed rewritten, $failures failures"
((failures == 0))
