#!/usr/bin/env bash
# skribargs-explain --check --fix and --diff end to end, on a copy of
# Debian's luarocks, lua-penlight and lua-check Lua files with reversed calls
# added: each fixed call reads as before, nothing else in a file changes,
# the diff is the same rewrite, a second run changes nothing, and a file that
# cannot be written is left whole with exit status 2.
set -u
tool=$(realpath "$1")
status=0
work=$(mktemp -d)
trap 'chattr -R -i "$work" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; status=1; }

# run WANT_RC ARGS...: output in $work/out and $work/err
run() {
  local want=$1
  shift
  timeout 120 "$tool" "$@" >"$work/out" 2>"$work/err"
  local rc=$?
  [ "$rc" = "$want" ] || { fail "$* exited $rc, want $want"; head -n 5 "$work/out" "$work/err"; }
}

# The record of each call read, by file and line, without its order: a
# fixed call must read the same record, now forward. (A call after a fixed
# one on the same line may move along it.)
records() {
  "$tool" --check --all "$@" 2>/dev/null | sed -n 's/^\([^:]*:[0-9]*\):[0-9]*: call: .*: \([^:]*\) \[\(reversed\|kavix\)\]$/\1 \2/p'
}

checksums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }

# Each copied file gets, after a shebang line and before its first line that
# starts with 'local', blocks of reversed calls; $work/want holds the copy as
# --fix must leave it, $work/added the lines the blocks take and how many
# calls they add that are read, and fixable.
mapfile -t corpus < <(dpkg -L luarocks lua-penlight lua-check 2>/dev/null | grep '\.lua$' | sort -u)
[ "${#corpus[@]}" -ge 500 ] || fail "only ${#corpus[@]} .lua files from luarocks, lua-penlight and lua-check"
mkdir -p "$work/copy" "$work/want" "$work/orig"
picked=()
for ((i = 30; i <= ${#corpus[@]}; i += 30)); do
  cp "${corpus[i - 1]}" "$work/orig/$i.lua"
  picked+=("$i.lua")
done
python3 - "$work" "${picked[@]}" <<'EOF'
import sys
work, names = sys.argv[1], sys.argv[2:]
def add_calls(lines, copy, want, added):
    # (as written, as --fix writes it); a comment inside the parentheses is never fixed
    top_block = [
        ("party_items(true, 359, 255, 641, 1)", "party_items(1, 641, 255, 359)"),
        ("local _ = cont_items(0xFE99, 255,", "local _ = cont_items(99, 641,"),
        ("  641, 99) -- a chest", "  255, 0xFE99) -- a chest"),
        ("find_nearby(0, 20, --[[ distance ]] 377, 204118)", "find_nearby(0, 20, --[[ distance ]] 377, 204118)"),
    ]
    local_block = [
        ("find_object(359, 839, 357); find_nearby(0, 20, 377, 204118)",
         "find_object(357, 839, -359, 359); find_nearby(204118, 377, 20, 0)"),
    ]
    top = 1 if lines and lines[0].startswith("#") else 0
    at_local = next((k for k in range(top, len(lines)) if lines[k].startswith("local ")), None)
    inserts = [(top, top_block)] + ([(at_local, local_block)] if at_local is not None else [])
    copy_lines, want_lines, taken = list(lines), list(lines), []
    for at, block in sorted(inserts, reverse=True):
        copy_lines[at:at] = [b for b, _ in block]
        want_lines[at:at] = [a for _, a in block]
    shift = 0
    for at, block in sorted(inserts):
        taken += range(at + shift + 1, at + shift + len(block) + 1)
        shift += len(block)
    open(copy, "w", encoding="latin-1").write("\n".join(copy_lines))
    open(want, "w", encoding="latin-1").write("\n".join(want_lines))
    with open(added, "a") as out:
        read = 3 + (2 if at_local is not None else 0)  # the top block's three calls, the other's two
        fixable = 2 + (2 if at_local is not None else 0)
        out.write("%s %s %d %d\n" % (copy, ",".join(map(str, taken)), read, fixable))

for name in names:
    lines = open(f"{work}/orig/{name}", encoding="latin-1").read().split("\n")
    add_calls(lines, f"{work}/copy/{name}", f"{work}/want/{name}", f"{work}/added")
EOF
files=$(ls "$work/copy" | wc -l)
[ "$files" -ge 15 ] || fail "only $files files copied"
read_calls=$(awk '{ n += $3 } END { print n }' "$work/added")
fixable=$(awk '{ n += $4 } END { print n }' "$work/added")

records "$work/copy" >"$work/records.before"
grep -q ' \[reversed\]$' "$work/records.before" && fail "records keep their order tag"
[ "$(wc -l <"$work/records.before")" = "$read_calls" ] ||
  fail "$(wc -l <"$work/records.before") calls read before the fix"

# --diff writes nothing, and its diff is the rewrite --fix makes.
checksums "$work/copy" >"$work/sums.before"
(cd "$work/copy" && timeout 120 "$tool" --check --diff . >"$work/diff" 2>"$work/err")
rc=$?
[ "$rc" = 0 ] || fail "--diff exited $rc: $(head -n 3 "$work/err")"
checksums "$work/copy" | cmp -s - "$work/sums.before" || fail "--diff changed a file"
[ "$(tail -n 1 "$work/err")" = "$fixable calls fixed in $files files, $files not fixable" ] ||
  fail "--diff summary: $(tail -n 1 "$work/err")"
cp -r "$work/copy" "$work/patched"
(cd "$work/patched" && patch -s -p1 <"$work/diff") || fail "the diff does not apply with patch"

run 0 --check --fix "$work/copy"
[ "$(tail -n 1 "$work/out")" = "$fixable calls fixed in $files files, $files not fixable" ] ||
  fail "--fix summary: $(tail -n 1 "$work/out")"
[ "$(grep -c 'not fixable: find_nearby: a comment lies inside the parentheses$' "$work/err")" = "$files" ] ||
  fail "not-fixable lines: $(head -n 3 "$work/err")"
diff -r "$work/want" "$work/copy" >/dev/null || { fail "fixed files differ from the expected:"; diff -r "$work/want" "$work/copy" | head; }
diff -r "$work/patched" "$work/copy" >/dev/null || fail "--diff and --fix rewrite differently"

# Every call reads as before, now forward but for the one with a comment.
records "$work/copy" >"$work/records.after"
diff "$work/records.before" "$work/records.after" >/dev/null ||
  { fail "records after the fix:"; diff "$work/records.before" "$work/records.after" | head; }
[ "$("$tool" --check --all "$work/copy" | grep -c ' \[reversed\]$')" = "$files" ] ||
  fail "calls still read reversed after the fix"

# Outside the added lines every byte is the original's.
python3 - "$work" <<'EOF' || fail "a file changed outside the added calls"
import sys
work = sys.argv[1]
changed = 0
for entry in open(f"{work}/added"):
    copy, taken = entry.split()[:2]
    drop = {int(n) for n in taken.split(",")}
    lines = open(copy, encoding="latin-1").read().split("\n")
    outside = "\n".join(l for k, l in enumerate(lines, 1) if k not in drop)
    if outside != open(copy.replace("/copy/", "/orig/"), encoding="latin-1").read():
        print(f"{copy} changed outside the added calls")
        changed += 1
sys.exit(1 if changed else 0)
EOF

# A second --fix changes nothing.
checksums "$work/copy" >"$work/sums.fixed"
run 0 --check --fix "$work/copy"
[ "$(tail -n 1 "$work/out")" = "0 calls fixed in 0 files, $files not fixable" ] ||
  fail "second --fix summary: $(tail -n 1 "$work/out")"
checksums "$work/copy" | cmp -s - "$work/sums.fixed" || fail "a second --fix changed a file"
[ "$status" = 0 ] && echo "corpus copy: $fixable calls fixed in $files files, each reading as before; a second run is a no-op"

# A symbolic link is written through to its target, whose mode is kept.
mkdir -p "$work/link"
echo 'party_items(true, 359, 255, 641, 1)' >"$work/link/target.lua"
chmod 640 "$work/link/target.lua"
ln -s target.lua "$work/link/via.lua"
run 0 --check --fix "$work/link/via.lua"
[ -L "$work/link/via.lua" ] || fail "the symbolic link was replaced"
[ "$(cat "$work/link/target.lua")" = 'party_items(1, 641, 255, 359)' ] || fail "the link's target: $(cat "$work/link/target.lua")"
[ "$(stat -c %a "$work/link/target.lua")" = 640 ] || fail "mode after the fix: $(stat -c %a "$work/link/target.lua")"

# A file that does not compile is never written, whatever it holds.
printf 'party_items(true, 359, 255, 641, 1)\nlocal = 2\n' >"$work/broken.lua"
cp "$work/broken.lua" "$work/broken.orig"
run 2 --check --fix "$work/broken.lua"
cmp -s "$work/broken.lua" "$work/broken.orig" || fail "a file that does not compile was written"
grep -q "broken.lua:2: error: " "$work/err" || fail "no compile error for broken.lua: $(cat "$work/err")"

# Files that cannot be written: each left whole, no temporary file left
# behind, exit status 2, and the other files still fixed.
# prepare DIR: $work/DIR/stuck.lua is to be made unwritable, $work/ok/ok.lua
# stays writable.
prepare() {
  rm -rf "$work/ok" "${work:?}/$1"
  mkdir -p "$work/ok" "$work/$1"
  echo 'cont_items(359, 255, 641, 99)' >"$work/ok/ok.lua"
  echo 'find_nearby(0, 20, 377, 204118)' >"$work/$1/stuck.lua"
}
# unwritable ROLE DIR: after a --fix of both files
unwritable() {
  local role=$1 dir=$2
  [ "$(cat "$dir/stuck.lua")" = 'find_nearby(0, 20, 377, 204118)' ] || fail "$role: the file was changed"
  [ "$(ls -A "$dir")" = "stuck.lua" ] || fail "$role: left behind: $(ls -A "$dir")"
  grep -q "stuck.lua:.*error: cannot write" "$work/err" || fail "$role: no error line: $(cat "$work/err")"
  [ "$(cat "$work/ok/ok.lua")" = 'cont_items(99, 641, 255, 359)' ] || fail "$role: the writable file was not fixed"
}

prepare immutable
if chattr +i "$work/immutable/stuck.lua" 2>/dev/null; then
  run 2 --check --fix "$work/immutable/stuck.lua" "$work/ok/ok.lua"
  unwritable "immutable file" "$work/immutable"
  chattr -i "$work/immutable/stuck.lua"
else
  echo "skipped: chattr +i does not work on $work's file system"
fi

if [ "$(id -u)" = 0 ] && setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
  chmod 755 "$work"
  # A read-only directory: no temporary file can be made beside the script.
  prepare readonly
  chmod 555 "$work/readonly"
  chown nobody "$work/ok" "$work/ok/ok.lua"
  timeout 60 setpriv --reuid=nobody --regid=nogroup --clear-groups "$tool" --check --fix \
    "$work/readonly/stuck.lua" "$work/ok/ok.lua" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" = 2 ] || fail "read-only directory: exit $rc, want 2"
  unwritable "read-only directory" "$work/readonly"
  # The owner's own file made read-only: its mode protects it, though the
  # directory would let a new file be renamed over it.
  prepare readonlyfile
  chown -R nobody "$work/readonlyfile" "$work/ok"
  chmod 444 "$work/readonlyfile/stuck.lua"
  timeout 60 setpriv --reuid=nobody --regid=nogroup --clear-groups "$tool" --check --fix \
    "$work/readonlyfile/stuck.lua" "$work/ok/ok.lua" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" = 2 ] || fail "read-only file: exit $rc, want 2"
  unwritable "read-only file" "$work/readonlyfile"
  # Another user's file in a sticky shared directory, as in /tmp: the new
  # text can be written beside it, but not renamed over it.
  prepare sticky
  chmod 1777 "$work/sticky"
  chown nobody "$work/ok" "$work/ok/ok.lua"
  timeout 60 setpriv --reuid=nobody --regid=nogroup --clear-groups "$tool" --check --fix \
    "$work/sticky/stuck.lua" "$work/ok/ok.lua" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" = 2 ] || fail "another user's file: exit $rc, want 2"
  unwritable "another user's file" "$work/sticky"
else
  echo "skipped: the read-only directory and another user's file need root and setpriv to run as nobody"
fi

[ "$status" = 0 ] && echo "check_fix: all passed"
exit "$status"
