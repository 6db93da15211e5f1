#!/usr/bin/env bash
# skribargs-explain --check end to end: findings and summary, JSON Lines,
# exit statuses, bad paths and files, and real Lua code: the .lua files of
# Debian's luarocks, lua-penlight and lua-check hold no call and check
# clean, and calls added to a copy of them are each found at their line.
set -u
tool=$1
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
grep -q "^$work/repo/why.lua:1:1: reversed-missed: party_items(true, 359, 255, 641, 0): read as count, shape, quality, frame (count=1 shape=-359 quality=255 frame=641 \[kavix\]), though it opens like flag, frame, quality, shape, count: count 0 is outside 1..255$" "$work/out" ||
  fail "party_items example: no reversed-missed line"
grep -q "^$work/repo/why.lua:2:1: reversed-missed: find_nearby(0, 300, 377, 204118): .*distance 300 is outside 0..256$" "$work/out" ||
  fail "find_nearby example: no reversed-missed line"
grep -q "^$work/repo/why.lua:3:1: ambiguous: cont_items(0, 641, 255, 3): " "$work/out" || fail "cont_items example: no ambiguous line"
[ "$(tail -n 1 "$work/out")" = "5 calls in 2 files: 4 warnings, 1 skipped" ] || fail "summary: $(tail -n 1 "$work/out")"
grep -q "clean.lua" "$work/out" && fail "a clean file's calls are listed without --all"

run 0 --check --all "$work/repo/sub/clean.lua"
cat >"$work/want" <<EOF
$work/repo/sub/clean.lua:2:8: call: find_nearby(0, 20, 377, 204118): ref=204118 shape=377 dist=20 mask=0 [reversed]
$work/repo/sub/clean.lua:3:1: skipped: not-constant: party_items(count, 641): 'count' at line 3, column 13 is a name other than a table key, a <const> local, or math.huge, math.maxinteger, math.mininteger, math.pi
2 calls in 1 files: 0 warnings, 1 skipped
EOF
diff "$work/want" "$work/out" >/dev/null || { fail "--all output:"; diff "$work/want" "$work/out"; }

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

printf 'local a = 1\nparty_items(1,\nlocal b = 2\n' >"$work/broken.lua"
run 2 --check "$work/broken.lua" "$work/missing.lua" "$work/repo/why.lua"
grep -qx "$work/broken.lua:3: error: unexpected symbol near 'local'" "$work/err" || fail "compile error line: $(cat "$work/err")"
grep -qx "$work/missing.lua: error: cannot read: No such file or directory" "$work/err" || fail "missing file line"
grep -q "why.lua:1:1: reversed-missed" "$work/out" || fail "the files after an error are still checked"

run 64 --check
run 64 --all "party_items(1)"
timeout 60 "$tool" --check "$work/repo/why.lua" >/dev/full 2>"$work/err"
[ $? = 74 ] || fail "/dev/full: not exit 74"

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
