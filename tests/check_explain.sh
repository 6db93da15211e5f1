#!/usr/bin/env bash
# skribargs-explain end to end: arguments and standard input, exit statuses,
# hostile input (each ends quickly with exit 2 and exactly one stderr line,
# and the next call is still explained), JSON that a JSON parser accepts
# whatever bytes came in, and write and read errors.
set -u
tool=$(realpath "$1")
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; status=1; }

# expect NAME WANT_RC WANT_STDOUT WANT_STDERR_PATTERN -- ARGS... (stdin from $work/in)
expect() {
  local name=$1 want_rc=$2 want_out=$3 want_err=$4
  shift 5
  timeout 10 "$tool" "$@" <"$work/in" >"$work/out" 2>"$work/err"
  local rc=$?
  [ "$rc" = "$want_rc" ] || fail "$name: exit $rc, want $want_rc"
  if [ "$(cat "$work/out")" != "$want_out" ]; then
    fail "$name: stdout:"; cat "$work/out"; echo "want:"; echo "$want_out"
  fi
  if [ -z "$want_err" ] && [ -s "$work/err" ]; then fail "$name: unexpected stderr:"; cat "$work/err"; fi
  if [ -n "$want_err" ] && ! grep -q -E "$want_err" "$work/err"; then
    fail "$name: stderr lacks /$want_err/:"; cat "$work/err"
  fi
}

three='count=3 shape=-359 quality=-359 frame=-359 [kavix]'
: >"$work/in"
expect "one call" 0 "ref=204118 shape=377 dist=20 mask=0 [reversed]" "" -- 'find_nearby(0, 20, 377, 204118)'
expect "several calls" 0 "$(printf '%s\ncontainer=50 shape=641 quality=255 frame=0 [kavix]' "$three")" "" \
  -- 'party_items(3)' 'cont_items(50, 641, 255, 0)'
expect "bad call among good ones" 2 "$(printf '%s\nref=21 shape=0 dist=0 mask=0 [kavix]' "$three")" \
  "^skribargs-explain: teleport\(1\): unknown call 'teleport'" -- 'party_items(3)' 'teleport(1)' 'find_nearby(21)'
expect "json" 0 '{"call":"party_items","reader":"party_items","input":"party_items(3)","count":3,"shape":-359,"quality":-359,"frame":-359,"reversed":false,"order":"kavix","warnings":[]}' \
  "" -- --json 'party_items(3)'

# The warnings --check gives, each on a line after the record, and exit 1.
implausible='implausible: read as count, shape, quality, frame (count=300 shape=-359 quality=-359 frame=-359 [kavix]): count 300 is outside 1..255; check the values against the order count, shape, quality, frame, or silence it with a reason: -- skribargs: ignore implausible -- why'
ambiguous='ambiguous: read as frame, quality, shape, container (container=3 shape=255 quality=641 frame=0 [reversed]), though container, shape, quality, frame is as plausible (container=0 shape=641 quality=255 frame=3 [kavix]); --fix writes: cont_items(3, 255, 641, 0)'
expect "warnings after their record" 1 "$(printf '%s\n%s\n%s\n%s' 'count=300 shape=-359 quality=-359 frame=-359 [kavix]' \
  "$implausible" "$three" 'container=3 shape=255 quality=641 frame=0 [reversed]')
$ambiguous" "" -- 'party_items(300)' 'party_items(3)' 'cont_items(0, 641, 255, 3)'
expect "--quiet: the warnings only" 1 "$implausible" "" -- --quiet 'party_items(300)' 'party_items(3)'
expect "a warning and a bad call: exit 2" 2 "$(printf 'count=300 shape=-359 quality=-359 frame=-359 [kavix]\n%s' "$implausible")" \
  "unknown call 'teleport'" -- 'party_items(300)' 'teleport(1)'
expect "json: the warnings and the rewrite, as --check gives them" 1 \
  '{"call":"cont_items","reader":"cont_items","input":"cont_items(0, 641, 255, 3)","containerId":3,"shape":255,"quality":641,"frame":0,"reversed":true,"order":"reversed","warnings":[{"code":"ambiguous","message":"read as frame, quality, shape, container (container=3 shape=255 quality=641 frame=0 [reversed]), though container, shape, quality, frame is as plausible (container=0 shape=641 quality=255 frame=3 [kavix])","argument":0,"line":1,"column":1,"end_line":1,"end_column":11,"silenced":false,"hint":"--fix writes: cont_items(3, 255, 641, 0)"}],"fix":{"fixable":true,"input":"cont_items(3, 255, 641, 0)","text":"3, 255, 641, 0","line":1,"column":12,"end_line":1,"end_column":26}}' \
  "" -- --json 'cont_items(0, 641, 255, 3)'

# The engine's names: --call, and the .skribargs at or above the current
# directory.
expect "--call" 0 "$three" "" -- --call get_party_items=party_items 'get_party_items(3)'
mkdir -p "$work/game/scripts"
printf 'PartyItems = party_items\nparty_items = none\n' >"$work/game/.skribargs"
cd "$work/game/scripts"
expect ".skribargs: a name of the engine's" 0 "$three" "" -- 'PartyItems(3)'
expect ".skribargs: a name forgotten" 2 "" \
  "^skribargs-explain: party_items\(3\): unknown call 'party_items': the calls are cont_items, find_object, find_nearby, PartyItems$" \
  -- 'party_items(3)'
printf 'PartyItems = party_item\n' >"$work/game/.skribargs"
expect "a wrong .skribargs" 2 "" "^$work/game/.skribargs:1: error: unknown reader 'party_item'" -- 'PartyItems(3)'
cd - >/dev/null

# A path where a call belongs: --check was forgotten.
: >"$work/guard.lua"
expect "a file given without --check" 2 "" \
  "^skribargs-explain: $work/guard.lua: '$work/guard.lua' is a path: did you mean --check $work/guard.lua\?$" -- "$work/guard.lua"
expect "a .lua path that does not exist" 2 "" "is a path: did you mean --check 'my npc/guard.lua'\?$" -- 'my npc/guard.lua'
expect "a directory" 2 "" "'$work' is a path: did you mean --check $work\?$" -- "$work"

# No call, and standard input a terminal: the usage at once, not a wait.
python3 - "$tool" <<'EOF' || fail "standard input a terminal: no usage"
import os, pty, subprocess, sys
master, slave = pty.openpty()
p = subprocess.run([sys.argv[1]], stdin=slave, capture_output=True, timeout=10)
assert p.returncode == 64 and p.stderr.startswith(b"usage: skribargs-explain") and p.stdout == b"", p
EOF
expect "unknown option" 64 "" "not expected: --bogus" -- --bogus 'party_items(3)'
expect "a call that looks like an option after --" 2 "" "not a call" -- -- '-1'

printf 'find_nearby(0, 20, 377, 204118)\n\n   \r\ncont_items(359, 839, 357)\r\n' >"$work/in"
expect "standard input: blank lines skipped, CRLF line ends" 0 \
  "$(printf 'ref=204118 shape=377 dist=20 mask=0 [reversed]\ncontainer=357 shape=839 quality=-359 frame=-359 [reversed]')" "" --

# Hostile input, one per line, each followed by a good call.
{
  printf 'party_items(1%*s)\n' 26250 ''
  printf 'party_items(string.rep("", math.maxinteger))\n'
  printf 'party_items(string.rep("", 2^40, ""))\n'
  printf 'party_items(table.move({}, 1, math.maxinteger - 1, 2))\n'
  printf '%s\n' 'party_items((function() getmetatable("").__close = function() local x <close> = "" while true do end end local y <close> = "" while true do end end)())'
  printf '%s\n' 'party_items((function() while true do local x = string.rep("x", 4e6) end end)())'
  printf '%s\n' 'party_items(error("line1\nline2"))'
  printf '%s\n' 'party_items(error("\27[2J"))'
  printf 'party_items(1 + "\033[2J\\0")\n'
  printf 'party_items(1 --)\n'
  printf '%s\n' 'party_items(error("a\0b"))'
  printf 'party_items(%s1%s)\n' "$(printf '(%.0s' {1..250})" "$(printf ')%.0s' {1..250})"
  printf 'party_items(%s)\n' "$(head -c 70000 /dev/zero | tr '\0' '1')"
} >"$work/hostile"
lines=$(wc -l <"$work/hostile")
awk '{print; print "party_items(3)"}' "$work/hostile" >"$work/in"
start=$(date +%s%N)
expect "hostile input: each refused, the next call explained" 2 \
  "$(echo 'count=1 shape=-359 quality=-359 frame=-359 [kavix]'; for _ in $(seq "$lines"); do echo "$three"; done)" . --
took_ms=$((($(date +%s%N) - start) / 1000000))
# The first hostile line (a long but valid call) is explained: one more record, one fewer error.
errors=$(wc -l <"$work/err")
[ "$errors" = $((lines - 1)) ] || { fail "want $((lines - 1)) stderr lines, got $errors:"; cat "$work/err"; }
[ "$took_ms" -lt 5000 ] || fail "hostile input took ${took_ms} ms"
if LC_ALL=C grep -q -P '[\x00-\x08\x0b-\x1f\x7f]' "$work/err"; then fail "raw control bytes on stderr"; fi

: >"$work/in"
expect "a newline in an argument: one stderr line" 2 "$three" '^skribargs-explain: party_items\("a\\nb"\): not a call' \
  -- "$(printf 'party_items("a\nb")')" 'party_items(3)'
[ "$(wc -l <"$work/err")" = 1 ] || fail "a newline in an argument gave more than one stderr line"

# A 50 MB line is refused; the next one is still explained.
{ head -c 50000000 /dev/zero | tr '\0' 'x'; printf '\nparty_items(3)\n'; } >"$work/in"
expect "a 50 MB line" 2 "$three" "the call is 50000000 bytes long; the limit is 65536" --

# JSON on every line, whatever bytes the input held.
printf 'party_items("\xff\xfe")\nfind_nearby("\xc3\xa9\x80", "\\0\\27")\ncont_items([[\x01\x7f]])\n' >"$work/in"
timeout 10 "$tool" --json <"$work/in" >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" = 1 ] || fail "json: exit $rc, want 1 (each call read, with warnings)"
python3 -c '
import json, sys
lines = open(sys.argv[1], "rb").read().decode("utf-8").splitlines()
assert len(lines) == 3, lines
for line in lines: json.loads(line)
' "$work/out" || fail "json: output is not valid UTF-8 JSON lines"

# Write and read errors are failures with status 74.
: >"$work/in"
timeout 10 "$tool" 'party_items(3)' >/dev/full 2>"$work/err"; rc=$?
[ "$rc" = 74 ] && grep -q "cannot write standard output" "$work/err" || fail "/dev/full: exit $rc"
timeout 10 "$tool" 'party_items(3)' >&- 2>"$work/err"; rc=$?
[ "$rc" = 74 ] || fail "closed stdout: exit $rc"
yes 'party_items(3)' | head -n 200000 >"$work/in"
(trap '' PIPE; timeout 10 "$tool" <"$work/in" | head -n 1 >/dev/null; exit "${PIPESTATUS[0]}") 2>"$work/err"; rc=$?
[ "$rc" = 74 ] && grep -q "Broken pipe" "$work/err" || fail "closed pipe: exit $rc"
timeout 10 "$tool" <"$work" >/dev/null 2>"$work/err"; rc=$?
[ "$rc" = 74 ] && grep -q "cannot read standard input" "$work/err" || fail "stdin a directory: exit $rc"
# The language server ends as at the end of input, before shutdown, and says why.
timeout 10 "$tool" --lsp <"$work" >/dev/null 2>"$work/err"; rc=$?
[ "$rc" = 1 ] && grep -q "^skribargs-explain --lsp: cannot read standard input: " "$work/err" &&
  grep -q "the input ended before a shutdown request" "$work/err" || fail "--lsp, stdin a directory: exit $rc"

: >"$work/in"
"$tool" --help >"$work/out" 2>&1 && grep -q 'find_nearby' "$work/out" && grep -q -- '-359' "$work/out" \
  || fail "--help: no usable help"

[ "$status" = 0 ] && echo "skribargs-explain: all end-to-end checks hold"
exit "$status"
