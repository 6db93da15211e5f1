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
  # A file that hands _G or _ENV out whole, or runs code Lua loads from
  # text, may write any global: its global calls are skipped, not fixed, so
  # it shows nothing here.
  grep -qP '\b(_G|_ENV)\b(?!\s*[.\[])|(?<![.:\w])(load|loadstring|dofile|loadfile)\b' "${corpus[i - 1]}" && continue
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

# A script with one reversed call, and the text --fix makes of it.
reversed='party_items(true, 359, 255, 641, 1)'
forward='party_items(1, 641, 255, 359)'

# refused ROLE FILE ERROR: a --fix of FILE fails with exit 2 and the one
# line "FILE: error: ERROR", and leaves FILE and its directory as they were.
refused() {
  local role=$1 file=$2 error=$3 before listing
  before=$(sha256sum <"$file")
  listing=$(ls -A "$(dirname "$file")")
  run 2 --check --fix "$file"
  [ "$(sha256sum <"$file")" = "$before" ] || fail "$role: the file was changed"
  [ "$(ls -A "$(dirname "$file")")" = "$listing" ] || fail "$role: left behind: $(ls -A "$(dirname "$file")")"
  [ "$(cat "$work/err")" = "$file: error: $error" ] || fail "$role: error line: $(cat "$work/err")"
}

# Files --fix must leave as they are, each with a line that says why: a
# read-only file (root too may not write it), a file with another hard link
# (a new file would part the names), and a file whose fixed text would pass
# the read limit (the next run could not read it).
mkdir -p "$work/left"
echo "$reversed" >"$work/left/readonly.lua"
chmod 444 "$work/left/readonly.lua"
refused "read-only file" "$work/left/readonly.lua" "cannot write: the file is read-only (mode 0444)"
echo "$reversed" >"$work/left/linked.lua"
ln "$work/left/linked.lua" "$work/left/other-name.lua"
refused "hard link" "$work/left/linked.lua" \
  "not written: the file has 2 hard links, and a new file would part it from the others"
[ "$(cat "$work/out")" = "0 calls fixed in 0 files, 0 not fixable, 1 file not written (hard links)" ] ||
  fail "hard link summary: $(cat "$work/out")"
rm "$work/left/other-name.lua"
# 16 MiB less 3 bytes, to which the three-argument call's fix adds 6.
python3 -c '
import sys
head, tail = b"cont_items(359, 839, 357)\n--[[", b"]]\n"
open(sys.argv[1], "wb").write(head + b"x" * ((16 << 20) - 3 - len(head) - len(tail)) + tail)
' "$work/left/large.lua"
refused "fixed text past the read limit" "$work/left/large.lua" \
  "the fixed text would be 16777219 bytes, more than the 16777216 a run reads; the file is left as it is"
run 2 --check --diff "$work/left/large.lua"
[ -s "$work/out" ] && fail "--diff of a text past the read limit: $(head -c 200 "$work/out")"

# A write that fails (here on the file size limit; a full disk is the same):
# one line, the file whole, nothing left beside it.
mkdir -p "$work/wfail"
{
  echo "$reversed"
  printf -- '-- %01000d\n' 0 0 0 0 0 0 0 0 0 0 0 0
} >"$work/wfail/big.lua"
cp "$work/wfail/big.lua" "$work/wfail.orig"
(ulimit -f 8 && trap '' XFSZ && exec timeout 60 "$tool" --check --fix "$work/wfail/big.lua") >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" = 2 ] || fail "write error: exit $rc, want 2"
[ "$(cat "$work/err")" = "$work/wfail/big.lua: error: cannot write: File too large" ] ||
  fail "write error line: $(cat "$work/err")"
cmp -s "$work/wfail/big.lua" "$work/wfail.orig" || fail "write error: the file was changed"
[ "$(ls -A "$work/wfail")" = "big.lua" ] || fail "write error: left behind: $(ls -A "$work/wfail")"

# The new text is never more open than the file, even before it is whole:
# in an append-only directory a temporary file whose write failed cannot be
# removed, so its mode can be seen.
mkdir -p "$work/appendonly"
cp "$work/wfail.orig" "$work/appendonly/secret.lua"
chmod 600 "$work/appendonly/secret.lua"
if chattr +a "$work/appendonly" 2>/dev/null; then
  (umask 022 && ulimit -f 8 && trap '' XFSZ && exec timeout 60 "$tool" --check --fix "$work/appendonly/secret.lua") \
    >"$work/out" 2>"$work/err"
  mapfile -t temps < <(find "$work/appendonly" -type f ! -name secret.lua)
  chattr -a "$work/appendonly"
  [ "${#temps[@]}" = 1 ] || fail "append-only directory: ${#temps[@]} temporary files: $(cat "$work/err")"
  for t in "${temps[@]}"; do
    [ $((0$(stat -c %a "$t") & 077)) = 0 ] || fail "the temporary file of a 0600 file was $(stat -c %a "$t")"
  done
else
  echo "skipped: chattr +a does not work on $work's file system"
fi

# A name as long as the file system allows is fixed: the temporary file's
# name is short and its own.
mkdir -p "$work/long"
long="$work/long/$(printf 'n%.0s' {1..246}).lua"
echo "$reversed" >"$long"
run 0 --check --fix "$long"
[ "$(cat "$long")" = "$forward" ] || fail "a 250-byte name: $(cat "$work/err")"
[ "$(ls -A "$work/long" | wc -l)" = 1 ] || fail "a 250-byte name: left behind: $(ls -A "$work/long")"

# Two runs over one tree at once: each file is fixed by one of them (the
# other may find it changed), and no temporary name is taken twice.
mkdir -p "$work/twice"
for round in 1 2 3 4 5; do
  for i in $(seq 200); do echo "$reversed" >"$work/twice/$i.lua"; done
  timeout 60 "$tool" --check --fix "$work/twice" >/dev/null 2>"$work/err1" &
  timeout 60 "$tool" --check --fix "$work/twice" >/dev/null 2>"$work/err2"
  wait
  others=$(cat "$work/err1" "$work/err2" | grep -v 'error: the file changed while it was being fixed')
  [ -z "$others" ] || {
    fail "two runs at once, round $round: $(echo "$others" | head -n 3)"
    break
  }
  [ "$(cat "$work"/twice/*.lua | sort -u)" = "$forward" ] || fail "two runs at once, round $round: a file not fixed"
  [ "$(ls -A "$work/twice" | wc -l)" = 200 ] || fail "two runs at once, round $round: files left behind"
done

# --diff names each file so that patch -p1 and git apply both find it: a
# space, a tab, a line feed, a quote and a backslash, a byte that is not
# UTF-8, and paths given through "..", each applied as --fix writes it.
mkdir -p "$work/names/sub" "$work/names/far"
names=("sp ace.lua" $'ta\tb.lua' $'line\nfeed.lua' 'q"u\o.lua' $'l\351tin.lua' "sub/deep.lua" "far/away.lua")
given=("sp ace.lua" $'ta\tb.lua' $'line\nfeed.lua' 'q"u\o.lua' $'l\351tin.lua' "sub/../sub/deep.lua" "../names/far/away.lua")
for name in "${names[@]}"; do echo "$reversed" >"$work/names/$name"; done
cp -r "$work/names" "$work/names-patch"
cp -r "$work/names" "$work/names-git"
(cd "$work/names" && timeout 60 "$tool" --check --diff "${given[@]}" >"$work/names.diff" 2>"$work/err") ||
  fail "--diff of odd names: $(cat "$work/err")"
grep -q '^--- a/sub/deep.lua$' "$work/names.diff" && grep -q '^--- a/far/away.lua$' "$work/names.diff" ||
  fail "paths through '..' are not made plain: $(grep '^---' "$work/names.diff")"
(cd "$work/names-patch" && patch -s -p1 <"$work/names.diff") || fail "patch -p1 does not apply the diff of odd names"
(cd "$work/names-git" && git apply "$work/names.diff") || fail "git apply does not apply the diff of odd names"
(cd "$work/names" && timeout 60 "$tool" --check --fix "${given[@]}" >/dev/null 2>"$work/err") ||
  fail "--fix of odd names: $(cat "$work/err")"
for name in "${names[@]}"; do
  [ "$(cat "$work/names/$name")" = "$forward" ] || fail "--fix of $name: $(cat "$work/names/$name")"
done
diff -r "$work/names" "$work/names-patch" >/dev/null || fail "patch -p1 made other files than --fix"
diff -r "$work/names" "$work/names-git" >/dev/null || fail "git apply made other files than --fix"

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
  chown nobody:nogroup "$work/ok" "$work/ok/ok.lua"
  timeout 60 setpriv --reuid=nobody --regid=nogroup --clear-groups "$tool" --check --fix \
    "$work/readonly/stuck.lua" "$work/ok/ok.lua" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" = 2 ] || fail "read-only directory: exit $rc, want 2"
  unwritable "read-only directory" "$work/readonly"
  # The owner's own file made read-only: its mode protects it, though the
  # directory would let a new file be renamed over it.
  prepare readonlyfile
  chown -R nobody:nogroup "$work/readonlyfile" "$work/ok"
  chmod 444 "$work/readonlyfile/stuck.lua"
  timeout 60 setpriv --reuid=nobody --regid=nogroup --clear-groups "$tool" --check --fix \
    "$work/readonlyfile/stuck.lua" "$work/ok/ok.lua" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" = 2 ] || fail "read-only file: exit $rc, want 2"
  unwritable "read-only file" "$work/readonlyfile"
  # Root fixes another user's file and keeps it theirs: owner, group, mode
  # and extended attributes as they were.
  mkdir -p "$work/owned"
  echo "$reversed" >"$work/owned/theirs.lua"
  chown nobody:nogroup "$work/owned/theirs.lua"
  chmod 640 "$work/owned/theirs.lua"
  xattr=$(python3 -c 'import os, sys; os.setxattr(sys.argv[1], "user.origin", b"kept"); print("yes")' \
    "$work/owned/theirs.lua" 2>/dev/null)
  run 0 --check --fix "$work/owned/theirs.lua"
  [ "$(cat "$work/owned/theirs.lua")" = "$forward" ] || fail "another user's file was not fixed: $(cat "$work/err")"
  [ "$(stat -c '%U:%G %a' "$work/owned/theirs.lua")" = "nobody:nogroup 640" ] ||
    fail "owner, group and mode after root's fix: $(stat -c '%U:%G %a' "$work/owned/theirs.lua")"
  if [ "$xattr" = yes ]; then
    [ "$(python3 -c 'import os, sys; print(os.getxattr(sys.argv[1], "user.origin").decode())' \
      "$work/owned/theirs.lua")" = kept ] || fail "the extended attribute was lost"
  else
    echo "skipped: $work's file system has no user extended attributes"
  fi
  # A group the user is not in cannot be kept: the file is refused, not
  # handed to another group.
  prepare othergroup
  chown -R nobody:root "$work/othergroup"
  chmod 664 "$work/othergroup/stuck.lua"
  chown nobody:nogroup "$work/ok" "$work/ok/ok.lua"
  timeout 60 setpriv --reuid=nobody --regid=nogroup --clear-groups "$tool" --check --fix \
    "$work/othergroup/stuck.lua" "$work/ok/ok.lua" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" = 2 ] || fail "a group that cannot be kept: exit $rc, want 2"
  unwritable "a group that cannot be kept" "$work/othergroup"
  grep -q "stuck.lua: error: cannot write: cannot keep its owner and group" "$work/err" ||
    fail "a group that cannot be kept: $(cat "$work/err")"
  [ "$(stat -c %U:%G "$work/othergroup/stuck.lua")" = nobody:root ] || fail "the owner or group changed"
  # Another user's file in a sticky shared directory, as in /tmp: the new
  # text can be written beside it, but not renamed over it.
  prepare sticky
  chmod 1777 "$work/sticky"
  chown nobody:nogroup "$work/ok" "$work/ok/ok.lua"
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
