#!/usr/bin/env bash
# skribargs-explain end to end: arguments and standard input, exit statuses,
# and bad input reported on standard error while the other calls go on.
set -u
tool=$1
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# expect NAME WANT_RC WANT_STDOUT WANT_STDERR_PATTERN -- ARGS... (stdin from $work/in)
expect() {
  local name=$1 want_rc=$2 want_out=$3 want_err=$4
  shift 5
  "$tool" "$@" <"$work/in" >"$work/out" 2>"$work/err"
  local rc=$?
  if [ "$rc" != "$want_rc" ]; then echo "$name: exit $rc, want $want_rc"; status=1; fi
  if [ "$(cat "$work/out")" != "$want_out" ]; then
    echo "$name: stdout:"; cat "$work/out"; echo "want:"; echo "$want_out"; status=1
  fi
  if [ -z "$want_err" ] && [ -s "$work/err" ]; then echo "$name: unexpected stderr:"; cat "$work/err"; status=1; fi
  if [ -n "$want_err" ] && ! grep -q -E "$want_err" "$work/err"; then
    echo "$name: stderr lacks /$want_err/:"; cat "$work/err"; status=1
  fi
}

: >"$work/in"
expect "one call" 0 "ref=204118 shape=377 dist=20 mask=0 [reversed]" "" -- 'find_nearby(0, 20, 377, 204118)'
expect "several calls" 0 "$(printf 'count=3 shape=-359 quality=-359 frame=-359 [kavix]\ncontainer=50 shape=641 quality=255 frame=0 [kavix]')" "" \
  -- 'party_items(3)' 'cont_items(50, 641, 255, 0)'
expect "bad call among good ones" 2 "$(printf 'count=3 shape=-359 quality=-359 frame=-359 [kavix]\nref=21 shape=0 dist=0 mask=0 [kavix]')" \
  "^skribargs-explain: teleport\(1\): unknown call 'teleport'" -- 'party_items(3)' 'teleport(1)' 'find_nearby(21)'
expect "json" 0 '{"call":"party_items","input":"party_items(3)","count":3,"shape":-359,"quality":-359,"frame":-359,"reversed":false,"order":"kavix"}' \
  "" -- --json 'party_items(3)'
expect "unknown option" 64 "" "unknown option '--bogus'" -- --bogus 'party_items(3)'
expect "a call that looks like an option after --" 2 "" "not a call" -- -- '-1'

printf 'find_nearby(0, 20, 377, 204118)\n\n   \ncont_items(359, 839, 357)\n' >"$work/in"
expect "standard input, blank lines skipped" 0 "$(printf 'ref=204118 shape=377 dist=20 mask=0 [reversed]\ncontainer=357 shape=839 quality=-359 frame=-359 [reversed]')" "" --

printf 'find_nearby((function() while true do end end)())\nparty_items(string.rep("x", 1e10))\ncont_items(os.execute("id"))\nfind_nearby(21)\n' >"$work/in"
expect "runaway input ends with an error, the rest goes on" 2 "ref=21 shape=0 dist=0 mask=0 [kavix]" "instruction limit reached" --
grep -c '^skribargs-explain: ' "$work/err" | grep -qx 3 || { echo "want 3 error lines:"; cat "$work/err"; status=1; }

: >"$work/in"
"$tool" --help >"$work/out" 2>&1 && grep -q 'find_nearby' "$work/out" && grep -q -- '-359' "$work/out" \
  || { echo "--help: no usable help"; status=1; }

[ "$status" = 0 ] && echo "skribargs-explain: all end-to-end checks hold"
exit "$status"
