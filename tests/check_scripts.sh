#!/usr/bin/env bash
# skribargs-explain --check end to end: findings and summary, JSON Lines,
# exit statuses, bad paths and files, an engine's own call names in
# .skribargs files, standard input named as an editor names it, GitHub
# annotations, suppression comments, unreadable directories, FIFOs and
# bidirectional controls in names, and real Lua code: the .lua files of
# Debian's luarocks, lua-penlight and lua-check hold no call and check
# clean, and calls added to a copy of them are each found at their line.
set -u
tool=$(realpath "$1")
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; status=1; }

# run WANT_RC ARGS...: output in $work/out and $work/err
run() {
  local want=$1
  shift
  timeout 60 "$tool" "$@" >"$work/out" 2>"$work/err"
  local rc=$?
  [ "$rc" = "$want" ] || { fail "$* exited $rc, want $want"; cat "$work/out" "$work/err"; }
}

# Warning lines cut to PATH:LINE:COLUMN: CODE: CALL.
short() { awk -F': ' 'NF >= 4 { print $1 ": " $2 ": " $3; next } { print }' "$@"; }

mkdir -p "$work/repo/sub"
cat >"$work/repo/why.lua" <<'EOF'
party_items(true, 359, 255, 641, 0)
find_nearby(0, 300, 377, 204118)
cont_items(0, 641, 255, 3)
EOF
cat >"$work/repo/sub/clean.lua" <<'EOF'
local engine = require("engine")
engine.find_nearby(0, 20, 377, 204118)
party_items(count, 641)
EOF
echo 'party_items(1, 641) -- not a .lua file' >"$work/repo/notes.txt"

run 1 --check "$work/repo"
# Each warning ends in what to do: the call --fix writes where its rewrite
# mends the warning, else how to mend it by hand.
grep -q "^$work/repo/why.lua:1:1: reversed-missed: party_items(true, 359, 255, 641, 0): read as count, shape, quality, frame (count=1 shape=-359 quality=255 frame=641 \[kavix\]), though it opens like flag, frame, quality, shape, count: count 0 is outside 1..255; bring the value into range for the reversed order, or write the forward order: count, shape, quality, frame$" "$work/out" ||
  fail "party_items example: no reversed-missed line"
grep -q "^$work/repo/why.lua:1:1: ignored-argument: party_items(true, 359, 255, 641, 0): .*; drop it: the engine never reads it$" "$work/out" ||
  fail "party_items example: no ignored-argument line"
grep -q "^$work/repo/why.lua:2:1: reversed-missed: find_nearby(0, 300, 377, 204118): .*distance 300 is outside 0..256; bring the value into range for the reversed order, or write the forward order: ref, shape, distance, mask$" "$work/out" ||
  fail "find_nearby example: no reversed-missed line"
grep -q "^$work/repo/why.lua:3:1: ambiguous: cont_items(0, 641, 255, 3): .*; --fix writes: cont_items(3, 255, 641, 0)$" "$work/out" ||
  fail "cont_items example: no ambiguous line saying what --fix writes"
[ "$(tail -n 1 "$work/out")" = "5 calls in 2 files: 4 warnings, 1 skipped" ] || fail "summary: $(tail -n 1 "$work/out")"
grep -q "clean.lua" "$work/out" && fail "a clean file's calls are listed without --all"

run 0 --check --all "$work/repo/sub/clean.lua"
cat >"$work/want" <<EOF
$work/repo/sub/clean.lua:2:8: call: find_nearby(0, 20, 377, 204118): ref=204118 shape=377 dist=20 mask=0 [reversed]
$work/repo/sub/clean.lua:3:1: skipped: not-constant: party_items(count, 641): 'count' at line 3, column 13 is a name other than a table key, a local or field whose value never changes, or math.huge, math.maxinteger, math.mininteger, math.pi
2 calls in 1 file: 0 warnings, 1 skipped
EOF
diff "$work/want" "$work/out" >/dev/null || { fail "--all output:"; diff "$work/want" "$work/out"; }

# --quiet: the findings alone, no summary; the same exit status.
run 1 --check --quiet "$work/repo"
[ "$(grep -c "^$work/repo/why.lua:[0-9]*:[0-9]*: [a-z-]*: " "$work/out")" = 4 ] && [ "$(wc -l <"$work/out")" = 4 ] ||
  fail "--quiet: $(cat "$work/out")"
run 0 --check --quiet "$work/repo/sub/clean.lua"
[ -s "$work/out" ] && fail "--quiet on a clean file: $(cat "$work/out")"
run 64 --check --quiet --all "$work/repo"

run 1 --check --json "$work/repo"
python3 - "$work/out" <<'EOF' || fail "--json output"
import json, sys
calls = [json.loads(line) for line in open(sys.argv[1])]
assert len(calls) == 5, calls
codes = [[w["code"] for w in c.get("warnings", [])] for c in calls]
assert codes[2] == ["reversed-missed", "ignored-argument"] and codes[3] == ["reversed-missed"], codes
assert codes[4] == ["ambiguous"] and calls[4]["reversed"] is True and calls[4]["containerId"] == 3, calls[4]
assert calls[0]["line"] == 2 and calls[0]["column"] == 8 and calls[0]["warnings"] == [], calls[0]
assert calls[1]["skipped"] == "not-constant" and "warnings" not in calls[1], calls[1]
EOF
[ "$(cat "$work/err")" = "5 calls in 2 files: 4 warnings, 1 skipped" ] || fail "--json summary on stderr: $(cat "$work/err")"

# What stops a script from being checked is in the listing at its place,
# counted; a compile error points at the token Lua names. Standard error
# is the tool's own.
printf 'local a = 1\nparty_items(1,\nlocal b = 2\n' >"$work/broken.lua"
run 2 --check "$work/broken.lua" "$work/missing.lua" "$work/repo/why.lua"
short "$work/out" >"$work/got"
cat >"$work/want" <<EOF
$work/broken.lua:3:1: error: unexpected symbol near 'local'
$work/missing.lua: error: cannot read
$work/repo/why.lua:1:1: reversed-missed: party_items(true, 359, 255, 641, 0)
$work/repo/why.lua:1:1: ignored-argument: party_items(true, 359, 255, 641, 0)
$work/repo/why.lua:2:1: reversed-missed: find_nearby(0, 300, 377, 204118)
$work/repo/why.lua:3:1: ambiguous: cont_items(0, 641, 255, 3)
3 calls in 3 files: 4 warnings, 0 skipped, 2 errors
EOF
diff "$work/want" "$work/got" >/dev/null || { fail "errors in the listing:"; diff "$work/want" "$work/got"; }
[ -s "$work/err" ] && fail "errors on standard error: $(cat "$work/err")"
run 2 --check --json "$work/broken.lua" "$work/missing.lua"
cat >"$work/want" <<EOF
{"file":"$work/broken.lua","line":3,"column":1,"error":"unexpected symbol near 'local'"}
{"file":"$work/missing.lua","error":"cannot read: No such file or directory"}
EOF
diff "$work/want" "$work/out" >/dev/null || { fail "--json errors:"; diff "$work/want" "$work/out"; }
[ "$(cat "$work/err")" = "0 calls in 2 files: 0 warnings, 0 skipped, 2 errors" ] || fail "--json error summary: $(cat "$work/err")"

run 64 --check
run 64 --all "party_items(1)"
timeout 60 "$tool" --check "$work/repo/why.lua" >/dev/full 2>"$work/err"
[ $? = 74 ] || fail "/dev/full: not exit 74"

# An engine with its own names: the nearest .skribargs at or above each
# script applies, a subdirectory's file replaces its parent's, and
# NAME = none forgets a built-in name.
eng=$work/engine
mkdir -p "$eng/sub/deep" "$eng/broken"
cat >"$eng/.skribargs" <<'EOF'
# the engine's own names
get_party_items = party_items
PartyItems = party_items   # as the C API binds it
find_nearby = none
EOF
printf 'SubItems = cont_items\n' >"$eng/sub/.skribargs"
cat >"$eng/quest.lua" <<'EOF'
engine.get_party_items(300)
PartyItems(true, 359, 255, 641, 0)
find_nearby(0, 300, 377, 204118)
EOF
cat >"$eng/sub/quest.lua" <<'EOF'
engine.get_party_items(300)
find_nearby(0, 300, 377, 204118)
SubItems(0, 641, 255, 3)
EOF
printf 'SubItems(0, 641, 255, 3)\n' >"$eng/sub/deep/more.lua"
run 1 --check "$eng"
short "$work/out" >"$work/got"
cat >"$work/want" <<EOF
$eng/quest.lua:1:8: implausible: get_party_items(300)
$eng/quest.lua:2:1: reversed-missed: PartyItems(true, 359, 255, 641, 0)
$eng/quest.lua:2:1: ignored-argument: PartyItems(true, 359, 255, 641, 0)
$eng/sub/deep/more.lua:1:1: ambiguous: SubItems(0, 641, 255, 3)
$eng/sub/quest.lua:2:1: reversed-missed: find_nearby(0, 300, 377, 204118)
$eng/sub/quest.lua:3:1: ambiguous: SubItems(0, 641, 255, 3)
5 calls in 3 files: 6 warnings, 0 skipped
EOF
diff "$work/want" "$work/got" >/dev/null || { fail ".skribargs names:"; diff "$work/want" "$work/got"; }

run 0 --show-config "$eng/quest.lua" --call Teleport=find_object
cat >"$work/want" <<EOF
call names for $eng/quest.lua (from $eng/.skribargs):
  party_items = party_items  (built in)
  cont_items = cont_items  (built in)
  find_object = find_object  (built in)
  get_party_items = party_items  ($eng/.skribargs:2)
  PartyItems = party_items  ($eng/.skribargs:3)
  Teleport = find_object  (--call)
  find_nearby = none  ($eng/.skribargs:4)
EOF
diff "$work/want" "$work/out" >/dev/null || { fail "--show-config, a name forgotten:"; diff "$work/want" "$work/out"; }
run 0 --show-config "$eng/sub/deep/more.lua" --call Teleport=find_object
cat >"$work/want" <<EOF
call names for $eng/sub/deep/more.lua (from $eng/sub/.skribargs):
  party_items = party_items  (built in)
  cont_items = cont_items  (built in)
  find_object = find_object  (built in)
  find_nearby = find_nearby  (built in)
  SubItems = cont_items  ($eng/sub/.skribargs:1)
  Teleport = find_object  (--call)
EOF
diff "$work/want" "$work/out" >/dev/null || { fail "--show-config:"; diff "$work/want" "$work/out"; }

# A wrong line is an error naming the file and line; the scripts it governs
# are not checked, the others are.
printf '# names\nget_party_items = party_item\n' >"$eng/broken/.skribargs"
printf 'party_items(300)\n' >"$eng/broken/quest.lua"
run 2 --check "$eng"
grep -qx "$eng/broken/.skribargs:2: error: unknown reader 'party_item': the readers are party_items, cont_items, find_object, find_nearby, or none" "$work/out" ||
  fail "bad .skribargs line: $(cat "$work/out")"
grep -qx "$eng/broken/quest.lua: error: not checked: $eng/broken/.skribargs has a wrong line" "$work/out" ||
  fail "the script under a bad .skribargs: $(cat "$work/out")"
grep -q "^$eng/sub/quest.lua:3:1: ambiguous" "$work/out" || fail "the other scripts are checked past a bad .skribargs"
run 2 --show-config "$eng/broken/quest.lua"
grep -qx "$eng/broken/.skribargs:2: error: .*" "$work/err" || fail "--show-config of a bad .skribargs: $(cat "$work/err")"
rm -r "$eng/broken"

# An editor plugin: the unsaved buffer on standard input, named for the
# output and for the .skribargs lookup.
(cd "$eng" && timeout 60 "$tool" --check - --stdin-filename sub/quest.lua <"$eng/sub/quest.lua" >"$work/out" 2>"$work/err")
[ $? = 1 ] || fail "--check - --stdin-filename: not exit 1"
short "$work/out" >"$work/got"
cat >"$work/want" <<'EOF'
sub/quest.lua:2:1: reversed-missed: find_nearby(0, 300, 377, 204118)
sub/quest.lua:3:1: ambiguous: SubItems(0, 641, 255, 3)
2 calls in 1 file: 2 warnings, 0 skipped
EOF
diff "$work/want" "$work/got" >/dev/null || { fail "--stdin-filename:"; diff "$work/want" "$work/got"; }
(cd "$eng" && timeout 60 "$tool" --check - <"$eng/sub/quest.lua" >"$work/out" 2>"$work/err")
grep -q "^<stdin>:1:8: implausible: get_party_items(300)" "$work/out" ||
  fail "--check - without a name: $(cat "$work/out" "$work/err")"

# JSON: each finding's column range, and the <const> values a call used.
cat >"$work/const.lua" <<'EOF'
local SWORD <const> = 641
party_items(1, SWORD, 255, 0)
engine.party_items(-2, 641)
EOF
run 1 --check --format json "$work/const.lua"
python3 - "$work/out" <<'EOF' || fail "JSON end_column and constants: $(cat "$work/out")"
import json, sys
calls = [json.loads(line) for line in open(sys.argv[1])]
assert len(calls) == 2, calls
assert calls[0]["constants"] == ["SWORD = 641 (line 1)"] and calls[0]["shape"] == 641, calls[0]
assert (calls[1]["column"], calls[1]["end_column"]) == (8, 19), calls[1]
ranges = [(w["code"], w["line"], w["column"], w["end_line"], w["end_column"]) for w in calls[1]["warnings"]]
assert ranges == [("implausible", 3, 8, 3, 19), ("adjusted", 3, 20, 3, 22)], ranges
EOF

# GitHub annotations: one line each, % , : and line breaks escaped.
mkdir -p "$work/gh"
printf 'party_items("50%%", 641, 255, [[a\nb]])\n' >"$work/gh/50%,a:b.lua"
printf 'party_items(300)\n' >"$work/gh/new
line.lua"
printf 'party_items(300,\n' >"$work/gh/zz.lua"
run 2 --check --format github "$work/gh"
cat >"$work/want" <<EOF
::warning file=$work/gh/50%25%2Ca%3Ab.lua,line=1,col=1,endColumn=11,title=implausible::party_items("50%25", 641, 255, [[a\nb]]): read as count, shape, quality, frame (count=1 shape=641 quality=255 frame=0 [kavix]): count 0 is outside 1..255; check the values against the order count, shape, quality, frame, or silence it with a reason: -- skribargs: ignore implausible -- why
::warning file=$work/gh/50%25%2Ca%3Ab.lua,line=1,col=13,endColumn=17,title=not-integer::party_items("50%25", 641, 255, [[a\nb]]): argument 1 ("50%25") is not a number, so count reads 0; write an integer
::warning file=$work/gh/50%25%2Ca%3Ab.lua,line=1,endLine=2,title=not-integer::party_items("50%25", 641, 255, [[a\nb]]): argument 4 ("a\nb") is not a number, so frame reads 0; write an integer
::warning file=$work/gh/50%25%2Ca%3Ab.lua,line=1,col=13,endColumn=17,title=adjusted::party_items("50%25", 641, 255, [[a\nb]]): count 0 is made 1; write 1, the value the engine reads
::warning file=$work/gh/new%0Aline.lua,line=1,col=1,endColumn=11,title=implausible::party_items(300): read as count, shape, quality, frame (count=300 shape=-359 quality=-359 frame=-359 [kavix]): count 300 is outside 1..255; check the values against the order count, shape, quality, frame, or silence it with a reason: -- skribargs: ignore implausible -- why
::error file=$work/gh/zz.lua,line=2::unexpected symbol near <eof>
EOF
diff "$work/want" "$work/out" >/dev/null || { fail "--format github:"; diff "$work/want" "$work/out"; }

# A warning silenced on purpose keeps the run green and is counted; a typo
# in a suppression silences nothing and is a warning itself.
printf 'party_items(300) -- skribargs: ignore implausible\n' >"$work/silenced.lua"
run 0 --check "$work/silenced.lua"
[ "$(cat "$work/out")" = "1 call in 1 file: 0 warnings, 0 skipped, 1 silenced" ] || fail "silenced: $(cat "$work/out")"
run 0 --check --all "$work/silenced.lua"
grep -q "^$work/silenced.lua:1:1: silenced: implausible: party_items(300): " "$work/out" || fail "--all lists the silenced warning"
printf 'party_items(300) -- skribargs: ignore implausable\n' >"$work/typo.lua"
run 1 --check "$work/typo.lua"
short "$work/out" >"$work/got"
cat >"$work/want" <<EOF
$work/typo.lua:1:1: implausible: party_items(300)
$work/typo.lua:1:18: bad-suppression: unknown code 'implausable' in a suppression
1 call in 1 file: 2 warnings, 0 skipped
EOF
diff "$work/want" "$work/got" >/dev/null || { fail "a typo in a suppression:"; diff "$work/want" "$work/got"; }

# A directory that cannot be read is reported and the walk goes on. Root
# reads any directory, so the tool runs as nobody when run as root.
mkdir -p "$work/walk/a" "$work/walk/locked" "$work/walk/z"
for d in a locked z; do printf 'party_items(300)\n' >"$work/walk/$d/quest.lua"; done
chmod 000 "$work/walk/locked"
as_user=()
[ "$(id -u)" = 0 ] && as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
chmod 755 "$work"
if [ "${#as_user[@]}" -gt 0 ] && ! "${as_user[@]}" test -x "$tool" 2>/dev/null; then
  echo "skipped: an unreadable directory: nobody cannot run $tool"
elif "${as_user[@]}" test -r "$work/walk/locked" 2>/dev/null; then
  echo "skipped: an unreadable directory: mode 000 does not stop this user"
else
  "${as_user[@]}" timeout 60 "$tool" --check "$work/walk" >"$work/out" 2>"$work/err"
  [ $? = 2 ] || fail "an unreadable directory: not exit 2"
  [ "$(grep ': error: ' "$work/out")" = "$work/walk/locked: error: cannot read directory: Permission denied" ] ||
    fail "an unreadable directory: $(cat "$work/out")"
  [ "$(grep -c ': implausible: ' "$work/out")" = 2 ] || fail "the walk goes on past an unreadable directory"
  [ "$(tail -n 1 "$work/out")" = "2 calls in 2 files: 2 warnings, 0 skipped, 1 error" ] || fail "walk summary: $(tail -n 1 "$work/out")"
fi
chmod 755 "$work/walk/locked"
chmod 700 "$work"

# A FIFO is no script: one error line at once, and the next path is checked.
mkfifo "$work/fifo.lua"
timeout 5 "$tool" --check "$work/fifo.lua" "$work/repo/why.lua" >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" = 2 ] || fail "a FIFO: exit $rc, want 2 (124: it hung)"
[ "$(head -n 1 "$work/out")" = "$work/fifo.lua: error: cannot read: not a regular file" ] || fail "a FIFO: $(cat "$work/out")"
grep -q "why.lua:1:1: reversed-missed" "$work/out" || fail "the path after a FIFO is checked"

# Inside a directory walk too: a FIFO or a broken link named *.lua gets its
# line, and the rest is checked.
mkdir -p "$work/odd"
mkfifo "$work/odd/pipe.lua"
ln -s nowhere.lua "$work/odd/dangling.lua"
cp "$work/repo/why.lua" "$work/odd/why.lua"
timeout 5 "$tool" --check "$work/odd" >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" = 2 ] || fail "odd files in a walk: exit $rc, want 2"
[ "$(grep -c ': error: ' "$work/out")" = 2 ] || fail "odd files in a walk: $(cat "$work/out")"
grep -q "^$work/odd/pipe.lua: error: cannot read: not a regular file$" "$work/out" || fail "a FIFO in a walk"
grep -q "^$work/odd/dangling.lua: error: cannot read: No such file or directory$" "$work/out" || fail "a broken link in a walk"
grep -q "why.lua:1:1: reversed-missed" "$work/out" || fail "the walk goes on past odd files"

# Wrong call names are errors, never a default: a name given twice in one
# .skribargs, and a .skribargs link that leads nowhere.
mkdir -p "$work/names/twice" "$work/names/link"
printf 'party_items(300)\n' | tee "$work/names/twice/a.lua" >"$work/names/link/a.lua"
printf 'foo = party_items\nfoo = cont_items\n' >"$work/names/twice/.skribargs"
ln -s /nonexistent "$work/names/link/.skribargs"
run 2 --check "$work/names/twice"
grep -qx "$work/names/twice/.skribargs:2: error: 'foo' is named already, on line 1" "$work/out" || fail "a name twice: $(cat "$work/out")"
run 2 --check "$work/names/link"
grep -qx "$work/names/link/.skribargs: error: cannot read: No such file or directory" "$work/out" || fail "a dangling .skribargs: $(cat "$work/out")"

# Options: --call takes one value each time, --stdin-filename needs '-'.
run 1 --check --call get_party_items=party_items "$work/repo/why.lua"
run 64 --check --stdin-filename quest.lua "$work/repo/why.lua"
run 64 --check - -

# A suppression that names no code is a warning of its own.
printf 'party_items(300) -- skribargs: ignore ,\n' >"$work/sup.lua"
run 1 --check "$work/sup.lua"
grep -q "sup.lua:1:18: bad-suppression: the suppression names no code" "$work/out" || fail "an empty suppression: $(cat "$work/out")"

# Unicode's controls that reorder a terminal line are shown escaped.
mkdir -p "$work/bidi"
printf 'party_items(300)\n' >"$work/bidi/evil$(printf '\u202e')txt.lua"
run 1 --check "$work/bidi"
grep -q "^$work/bidi/evil\\\\u{202e}txt.lua:1:1: implausible: " "$work/out" || fail "U+202E in a file name: $(head -n 1 "$work/out")"
LC_ALL=C grep -q "$(printf '\xe2\x80\xae')" "$work/out" && fail "U+202E reaches the terminal raw"

# Debian's real Lua code.
mapfile -t corpus < <(dpkg -L luarocks lua-penlight lua-check 2>/dev/null | grep '\.lua$' | sort -u)
[ "${#corpus[@]}" -ge 500 ] || fail "only ${#corpus[@]} .lua files from luarocks, lua-penlight and lua-check"
start=$(date +%s%N)
run 0 --check "${corpus[@]}"
ms=$((($(date +%s%N) - start) / 1000000))
[ "$(cat "$work/out")" = "0 calls in ${#corpus[@]} files: 0 warnings, 0 skipped" ] || fail "corpus: $(cat "$work/out")"
[ -s "$work/err" ] && fail "corpus: $(head -n 3 "$work/err")"
echo "corpus: ${#corpus[@]} files checked clean in $ms ms"

# A copy with calls added: at the top (after a shebang line) and before the
# first line that starts with 'local', with a commented-out and a quoted
# call beside each, which must not be found.
mkdir -p "$work/copy"
: >"$work/expected"
i=0
for f in "${corpus[@]}"; do
  i=$((i + 1))
  [ $((i % 25)) = 0 ] || continue
  copy="$work/copy/$i.lua"
  python3 - "$f" "$copy" "$work/expected" <<'EOF'
import sys
src, dst, expected = sys.argv[1:]
lines = open(src, encoding="latin-1").read().split("\n")
top = 1 if lines and lines[0].startswith("#") else 0
calls = []
def insert(at, call):
    lines[at:at] = ["-- " + call, "local _ = '" + call + "'", call]
    return at + 3  # the call's 1-based line
first = insert(top, "party_items(true, 359, 255, 641, 1)")
local = next((k for k in range(first, len(lines)) if lines[k].startswith("local ")), None)
found = [first]
if local is not None:
    found.append(insert(local, "cont_items(0, 641, 255, 3)"))
open(dst, "w", encoding="latin-1").write("\n".join(lines))
with open(expected, "a") as out:
    for line in found:
        out.write(f"{dst}:{line}\n")
EOF
done
run 1 --check --json "$work/copy"
python3 -c '
import json, sys
for line in open(sys.argv[1]):
    c = json.loads(line)
    print("%s:%d" % (c["file"], c["line"]))
' "$work/out" | sort >"$work/got"
sort "$work/expected" -o "$work/expected"
diff "$work/expected" "$work/got" >/dev/null || { fail "calls added to the copy:"; diff "$work/expected" "$work/got" | head; }
[ -s "$work/err" ] && grep -q error "$work/err" && fail "the copy: $(grep error "$work/err" | head -n 3)"
[ "$status" = 0 ] && echo "copy: $(wc -l <"$work/expected") added calls in $(ls "$work/copy" | wc -l) files, each found at its line"

[ "$status" = 0 ] && echo "check_scripts: all passed"
exit "$status"
