#!/usr/bin/env bash
# Named values in a game's script tree, end to end. values/game is such a
# tree: a .skribargs naming the engine's constants file, a shared module of
# shape numbers, and npc, quest and shop scripts reading them. --check --all
# and --format json show every value a call reads with where it is written
# (values/check.out, values/check.json); --fix on a copy rewrites the
# reversed call that reads module constants, names kept as written; and
# each script prints the same records under Lua 5.4, before and after the
# fix, with the engine's functions of the run-time host. Then the edge
# cases of modules and constants files, each one line of reason, each run
# bounded by a timeout.
#   check_values.sh SKRIBARGS_EXPLAIN RUNTIME_HOST
set -u
tool=$(realpath "$1")
host=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; status=1; }

# run WANT_RC DIR ARGS...: in $work/DIR, output in $work/out and $work/err
run() {
  local want=$1 dir=$2
  shift 2
  (cd "$work/$dir" && timeout 60 "$tool" "$@") >"$work/out" 2>"$work/err"
  local rc=$?
  [ "$rc" = "$want" ] || { fail "in $dir: $* exited $rc, want $want"; cat "$work/out" "$work/err"; }
}

# has LINE...: each line is a whole line of standard output
has() {
  local line
  for line in "$@"; do
    grep -qxF -- "$line" "$work/out" || fail "no line:"$'\n'"$line"$'\n'"in:"$'\n'"$(cat "$work/out")"
  done
}

# ends PREFIX SUFFIX: a line of standard output starts with PREFIX and ends with SUFFIX
ends() {
  awk -v p="$1" -v s="$2" 'index($0, p) == 1 && substr($0, length($0) - length(s) + 1) == s { found = 1 }
    END { exit !found }' "$work/out" || fail "no line from '$1' to '$2' in:"$'\n'"$(cat "$work/out")"
}

# The records each script of the tree at $1 gives the engine, in $2.
records() {
  local root=$1 script
  : >"$2"
  while IFS= read -r script; do
    echo "== $script" >>"$2"
    "$host" --path "$root/?.lua;$root/?/init.lua" --first "$root/engine/constants.lua" "$root/$script" >>"$2" 2>&1 ||
      fail "$script does not run in $root: $(tail -n 1 "$2")"
  done < <(cd "$root" && find npc quest shop -name '*.lua' | sort)
}

# The tree as it is: every value with its origin, in text and JSON.
cp -R "$here/values/game" "$work/game"
run 0 game --check --all .
diff -u "$here/values/check.out" "$work/out" || fail "--check --all differs from values/check.out"
run 0 game --check --format json .
diff -u "$here/values/check.json" "$work/out" || fail "--format json differs from values/check.json"

# --fix on a copy: the one reversed call, in the engine's forward order,
# its names as written; the engine receives the same before and after.
cp -R "$here/values/game" "$work/fixed"
records "$work/fixed" "$work/before"
grep -q 'party_items: count=4 shape=378' "$work/before" || fail "the reversed call's record: $(cat "$work/before")"
run 0 fixed --check --fix .
[ "$(cat "$work/out" "$work/err")" = "1 call fixed in 1 file, 0 not fixable" ] ||
  fail "--fix: $(cat "$work/out" "$work/err")"
diff -r "$work/game" "$work/fixed" >"$work/diff"
[ "$(grep -c '^diff\|^Only' "$work/diff")" = 1 ] || fail "--fix rewrote more than quest/reward.lua: $(cat "$work/diff")"
[ "$(sed -n 5p "$work/fixed/quest/reward.lua")" = "party_items(4, shapes.food.MEAT, ANY_QUALITY, ANY_FRAME)" ] ||
  fail "the rewritten call: $(sed -n 5p "$work/fixed/quest/reward.lua")"
records "$work/fixed" "$work/after"
diff -u "$work/before" "$work/after" || fail "the engine receives something else after --fix"
run 0 fixed --check --fix .
[ "$(cat "$work/out" "$work/err")" = "0 calls fixed in 0 files, 0 not fixable" ] ||
  fail "a second --fix: $(cat "$work/out" "$work/err")"

# Edge cases: a tree of its own for each group; every module is in lib/.
edge() {
  rm -rf "$work/edge"
  mkdir -p "$work/edge/lib"
  : >"$work/edge/.skribargs"
}
put() { printf '%s\n' "${@:2}" >"$work/edge/$1"; }

# Modules that give no table, each with its reason; no module on a cycle
# of requires (which Lua itself cannot load) gives values.
edge
put lib/a.lua 'local b = require "lib.b"' 'return { X = 641, Y = b.Y }'
put lib/b.lua 'local a = require "lib.a"' 'return { Y = a.X }'
put cycle.lua 'local a = require "lib.a"' 'party_items(1, a.X)' 'party_items(1, a.Y)'
put lib/broken.lua 'local t = {' 'return t'
put lib/number.lua 'return 641'
put lib/fn.lua 'return { SWORD = 641, give = function(n) return n end }'
put modules.lua 'local none = require "lib.none"' 'local broken = require "lib.broken"' \
  'local number = require "lib.number"' 'local fn = require("lib.fn")' 'local up = require "../secret"' \
  'local slash = require "lib/a"' 'party_items(1, none.X)' 'party_items(1, broken.X)' 'party_items(1, number)' \
  'party_items(1, fn.SWORD)' 'party_items(1, fn.give)' 'party_items(1, up.X)' 'party_items(1, slash.X)'
run 0 edge --check --all cycle.lua modules.lua
has "cycle.lua:2:1: skipped: not-constant: party_items(1, a.X): 'a' at line 2, column 16 is the table of module 'lib.a', which lib/a.lua is part of a cycle of requires that reaches it again" \
  "modules.lua:7:1: skipped: not-constant: party_items(1, none.X): 'none' at line 7, column 16 is the table of module 'lib.none', which is not found: tried lib/none.lua, lib/none/init.lua" \
  "modules.lua:8:1: skipped: not-constant: party_items(1, broken.X): 'broken' at line 8, column 16 is the table of module 'lib.broken', which lib/broken.lua does not compile: line 2: unexpected symbol near 'return'" \
  "modules.lua:9:1: skipped: not-constant: party_items(1, number): 'number' at line 9, column 16 is the table of module 'lib.number', which lib/number.lua returns something other than a table" \
  "modules.lua:10:1: call: party_items(1, fn.SWORD): count=1 shape=641 quality=-359 frame=-359 [kavix] (fn.SWORD = 641 (lib/fn.lua:1))" \
  "modules.lua:12:1: skipped: not-constant: party_items(1, up.X): 'up' at line 12, column 16 is the table of module '../secret', which is not read: its name is not names joined by dots" \
  "modules.lua:13:1: skipped: not-constant: party_items(1, slash.X): 'slash' at line 13, column 16 is the table of module 'lib/a', which is not read: its name is not names joined by dots" \
  "cycle.lua:3:1: skipped: not-constant: party_items(1, a.Y): 'a' at line 3, column 16 is the table of module 'lib.a', which lib/a.lua is part of a cycle of requires that reaches it again" \
  "9 calls in 2 files: 0 warnings, 8 skipped"
ends "modules.lua:11:1: skipped: not-constant: party_items(1, fn.give): 'fn' at line 11, column 16 is a table whose field fn.give is no constant at lib/fn.lua:1: " \
  "is a keyword other than true, false, nil, and, or, not"

# A module another checked script writes into, or hands out whole, gives
# no values to any script of the run; the reason names that script.
edge
put lib/shapes.lua 'local shapes = { SWORD = 641 }' 'return shapes'
put lib/tools.lua 'return { AXE = 640 }'
put reader.lua 'local shapes = require "lib.shapes"' 'local tools = require "lib.tools"' \
  'party_items(1, shapes.SWORD)' 'party_items(1, tools.AXE)'
cp "$work/edge/reader.lua" "$work/edge/second.lua"
put writer.lua 'local shapes = require "lib.shapes"' 'shapes.SWORD = 5'
put giver.lua 'local tools = require "lib.tools"' 'keep(tools)'
run 0 edge --check --all .
for script in reader second; do
  has "./$script.lua:3:1: skipped: not-constant: party_items(1, shapes.SWORD): 'shapes' at line 3, column 16 is the table of module 'lib.shapes', which is changed by ./writer.lua: its table is written into on line 2" \
    "./$script.lua:4:1: skipped: not-constant: party_items(1, tools.AXE): 'tools' at line 4, column 16 is the table of module 'lib.tools', which is changed by ./giver.lua: its table is handed out whole on line 2, where a function may write into it"
done

# Chains of requires: 20 and 40 modules deep are read through (each module
# once, from the deepest the run reaches first); past 64, what a module
# does is no longer looked at, and no module gives values.
edge
for i in $(seq 1 69); do put "lib/m$i.lua" "local n = require \"lib.m$((i + 1))\"" 'return { X = n.X }'; done
put lib/m70.lua 'return { X = 641 }'
put lib/m20.lua 'return { X = 641 }'
put short.lua 'local m = require "lib.m1"' 'party_items(1, m.X)'
run 0 edge --check --all short.lua
has "short.lua:2:1: call: party_items(1, m.X): count=1 shape=641 quality=-359 frame=-359 [kavix] (m.X = 641 (lib/m1.lua:2))"
put lib/m20.lua 'local n = require "lib.m21"' 'return { X = n.X }'
put lib/m40.lua 'return { X = 641 }'
run 0 edge --check --all short.lua
has "short.lua:2:1: call: party_items(1, m.X): count=1 shape=641 quality=-359 frame=-359 [kavix] (m.X = 641 (lib/m1.lua:2))"
put lib/m40.lua 'local n = require "lib.m41"' 'return { X = n.X }'
run 0 edge --check --all short.lua
ends "short.lua:2:1: skipped: not-constant: party_items(1, m.X): 'm' at line 2, column 16 is the table of module 'lib.m1', " \
  "which may be changed by a module required through more than 64 modules, to lib/m65.lua"

# A module of more than 256 KiB of table text: refused, quickly.
edge
awk 'BEGIN { print "return {"; for (i = 0; i < 30000; i++) print "  F" i " = " i ","; print "}" }' >"$work/edge/lib/big.lua"
sed -e '1s/.*/local big = {/' -e '$s/.*/}\nreturn big/' "$work/edge/lib/big.lua" >"$work/edge/lib/named.lua"
put big.lua 'local big = require "lib.big"' 'local named = require "lib.named"' 'party_items(1, big.F641)' \
  'party_items(1, named.F641)'
run 0 edge --check --all big.lua
has "big.lua:3:1: skipped: not-constant: party_items(1, big.F641): 'big' at line 3, column 16 is the table of module 'lib.big', which lib/big.lua returns more than 262144 bytes of text"
ends "big.lua:4:1: skipped: not-constant: party_items(1, named.F641): 'named' at line 4, column 16 is the table of module 'lib.named', which lib/named.lua returns 'big'" ""

# path = templates, from the .skribargs directory, as package.path takes them.
edge
mkdir -p "$work/edge/scripts/lib"
put .skribargs 'path = scripts/lib/?.lua; scripts/?/init.lua'
put scripts/lib/shapes.lua 'return { SWORD = 641 }'
put scripts/a.lua 'local s = require "shapes"' 'local t = require "lib.shapes"' 'party_items(1, s.SWORD)' \
  'party_items(1, t.SWORD)'
run 0 edge --check --all scripts/a.lua
has "scripts/a.lua:3:1: call: party_items(1, s.SWORD): count=1 shape=641 quality=-359 frame=-359 [kavix] (s.SWORD = 641 (scripts/lib/shapes.lua:1))" \
  "scripts/a.lua:4:1: skipped: not-constant: party_items(1, t.SWORD): 't' at line 4, column 16 is the table of module 'lib.shapes', which is not found: tried scripts/lib/lib/shapes.lua, scripts/lib/shapes/init.lua"
put .skribargs 'path = scripts/lib/shapes.lua'
run 2 edge --check scripts/a.lua
grep -q "\.skribargs:1: error: path template 'scripts/lib/shapes.lua' has no '?' for the module's name$" "$work/out" ||
  fail "a template without '?': $(cat "$work/out")"

# The engine's constants: a missing globals file is one error line and the
# run goes on; a script assigning one of them is told, and neither its
# calls nor any other script's read it.
edge
mkdir -p "$work/edge/engine"
put .skribargs 'globals = engine/constants.lua, engine/missing.lua'
put engine/constants.lua 'ANY_FRAME = -359'
put assigns.lua 'ANY_FRAME = 5' 'cont_items(ANY_FRAME, 255, 641, 3)'
put reads.lua 'cont_items(3, 641, 255, ANY_FRAME)'
run 2 edge --check --all assigns.lua reads.lua
[ "$(grep -c ': error: ' "$work/out")" = 1 ] || fail "the missing globals file: $(cat "$work/out")"
grep -q "^engine/missing.lua: error: the engine's constants: .*No such file" "$work/out" ||
  fail "the missing globals file's line: $(cat "$work/out")"
has "assigns.lua:2:1: skipped: not-constant: cont_items(ANY_FRAME, 255, 641, 3): 'ANY_FRAME' at line 2, column 12 is a constant the engine defines (engine/constants.lua:1), but this script assigns it on line 1" \
  "reads.lua:1:1: skipped: not-constant: cont_items(3, 641, 255, ANY_FRAME): 'ANY_FRAME' at line 1, column 25 is a constant the engine defines (engine/constants.lua:1), but it is assigned by assigns.lua on line 1"
grep -q "^assigns.lua:1:1: replaces-engine-constant: 'ANY_FRAME' is a constant the engine defines (engine/constants.lua:1)" \
  "$work/out" || fail "replaces-engine-constant: $(cat "$work/out")"

# What a script hands to code the checker cannot follow changes others:
# a module it requires that assigns an engine constant, a require reached
# through _G, and text Lua loads. Each call Lua would read otherwise is
# skipped with why, in the script that does it and in the others.
edge
mkdir -p "$work/edge/engine"
put .skribargs 'globals = engine/constants.lua'
put engine/constants.lua 'DIST = 20'
put lib/setdist.lua 'DIST = 300' 'return {}'
put lib/range.lua 'return { NEAR = 20 }'
put lib/tweak.lua 'local r = _G.require "lib.range"' 'r.NEAR = 300' 'return {}'
put by_module.lua 'require "lib.setdist"' 'find_nearby(0, DIST, 377, 204118)'
put by_g.lua 'require "lib.tweak"' 'local range = require "lib.range"' 'find_nearby(0, range.NEAR, 377, 204118)'
run 0 edge --check --all by_module.lua by_g.lua
has "by_module.lua:2:1: skipped: not-constant: find_nearby(0, DIST, 377, 204118): 'DIST' at line 2, column 16 is a constant the engine defines (engine/constants.lua:1), but it is assigned by lib/setdist.lua on line 1"
ends "by_g.lua:3:1: skipped: not-constant: find_nearby(0, range.NEAR, 377, 204118): " \
  "is the table of module 'lib.range', which may be changed by lib/tweak.lua, which requires a module by a name Lua computes on line 1"
rm "$work/edge/lib/setdist.lua" "$work/edge/by_module.lua"
put loads.lua 'load("DIST = 300")()' 'find_nearby(0, DIST, 377, 204118)'
put reads.lua 'find_nearby(0, DIST, 377, 204118)'
run 0 edge --check --all loads.lua reads.lua
ends "loads.lua:2:1: skipped: env-rebound: find_nearby(0, DIST, 377, 204118): " \
  "globals may be written on line 1, by a key Lua computes, through _G or _ENV handed out, or by code Lua loads: it may not be the engine's"
has "reads.lua:1:1: skipped: not-constant: find_nearby(0, DIST, 377, 204118): 'DIST' at line 1, column 16 is a constant the engine defines (engine/constants.lua:1), but it may be changed by loads.lua, which may write any global on line 1"

# One module file shared by two trees, each with its own engine constants:
# each script reads it with its tree's, whichever the run reaches first.
edge
mkdir -p "$work/edge/a/engine" "$work/edge/b/engine"
put lib/frames.lua 'return { FRAME = ANY_FRAME }'
put a/.skribargs 'path = ../lib/?.lua' 'globals = engine/constants.lua'
cp "$work/edge/a/.skribargs" "$work/edge/b/.skribargs"
put a/engine/constants.lua 'ANY_FRAME = -359'
put b/engine/constants.lua 'ANY_FRAME = 7'
put a/s.lua 'local f = require "frames"' 'cont_items(3, 641, 255, f.FRAME)'
cp "$work/edge/a/s.lua" "$work/edge/b/s.lua"
for order in "a/s.lua b/s.lua" "b/s.lua a/s.lua"; do
  # shellcheck disable=SC2086 # two operands
  run 0 edge --check --all $order
  has "a/s.lua:2:1: call: cont_items(3, 641, 255, f.FRAME): container=3 shape=641 quality=255 frame=-359 [kavix] (f.FRAME = -359 (lib/frames.lua:1))" \
    "b/s.lua:2:1: call: cont_items(3, 641, 255, f.FRAME): container=3 shape=641 quality=255 frame=7 [kavix] (f.FRAME = 7 (lib/frames.lua:1))"
done

[ "$status" = 0 ] && echo "values: the game tree, --fix at run time and the edge cases as expected"
exit "$status"
