#!/usr/bin/env bash
# --fix proven against what Lua passes at run time. Each fixture under
# runtime/ is copied and run under Lua 5.4 with engine functions that print
# the record the engine reads (the host), then fixed in place with
# skribargs-explain --check --fix, then run again: the two outputs must be
# the same. A fixture whose first line says "-- runtime: changes" must be
# rewritten, so the check cannot pass by fixing nothing; any other must be
# left byte for byte. A .skribargs beside a fixture names the engine's own
# calls for both the host and the tool. A fixture may be a game's script
# tree: below the nearest .skribargs, require looks where its path = line
# (or Lua's ?.lua;?/init.lua) says, and its globals = files, the engine's
# constants, run before the script. A file whose first line says
# "-- runtime: module" is such a module or constants file, run only
# through a script.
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

# The nearest .skribargs at or above the script's directory, within the fixtures.
config_of() {
  local dir
  dir=$(dirname "$1")
  while [[ $dir == "$work/f"* ]]; do
    [[ -f $dir/.skribargs ]] && { echo "$dir/.skribargs"; return 0; }
    dir=$(dirname "$dir")
  done
}

# The lines of a .skribargs, comments and blanks removed.
config_lines() {
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "$1" | grep -v -e '^$' || true
}

# The host's options for a script: --path and --first from the nearest
# .skribargs.
host_options() {
  local config root templates t
  config=$(config_of "$1")
  [[ -n $config ]] || return 0
  root=$(dirname "$config")
  templates=$(config_lines "$config" | sed -n 's/^path=//p' | paste -sd ';')
  local absolute=()
  IFS=';' read -ra parts <<<"${templates:-?.lua;?/init.lua}"
  for t in "${parts[@]}"; do
    if [[ $t == /* ]]; then absolute+=("$t"); else absolute+=("$root/$t"); fi
  done
  printf '%s\n' --path "$(IFS=';' && echo "${absolute[*]}")"
  config_lines "$config" | sed -n 's/^globals=//p' | tr ',' '\n' | while IFS= read -r t; do
    if [[ -n $t ]]; then printf '%s\n' --first "$root/$t"; fi
  done
}

# The NAME=READER pairs of the nearest .skribargs, "none" lines and switches left out.
engine_names() {
  local config
  config=$(config_of "$1")
  [[ -n $config ]] || return 0
  config_lines "$config" | grep -v -e '=none$' -e '^ignore=' -e '^include=' -e '^exclude=' -e '^path=' \
    -e '^globals=' || true
}

while IFS= read -r -d '' script; do
  name=${script#"$work/f/"}
  head -n 1 "$script" | grep -q -- '-- runtime: module' && continue
  mapfile -t options < <(host_options "$script")
  mapfile -t calls < <(engine_names "$script")
  cp "$script" "$work/before"
  if ! "$host" "${options[@]}" "$script" "${calls[@]}" >"$work/a.out" 2>"$work/a.err"; then
    fail "$name does not run before the fix: $(cat "$work/a.err")"
    continue
  fi
  status=0
  "$explain" --check --fix "$script" >"$work/fix.out" 2>&1 || status=$?
  if ((status > 1)); then
    fail "$name: --fix exited $status: $(cat "$work/fix.out")"
    continue
  fi
  if ! "$host" "${options[@]}" "$script" "${calls[@]}" >"$work/b.out" 2>"$work/b.err"; then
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
