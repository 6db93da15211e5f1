#!/usr/bin/env bash
# A team turns the checker on step by step, end to end: a legacy folder
# excluded while the rest is checked and fixed, hidden directories never
# walked, a file named on the command line checked though excluded, a
# file-level suppression and a reasoned one, codes turned off for a project
# (and on again below a .skribargs that does not name them), --ignore and
# --only, and the suppressions that silence nothing reported and removed
# by --fix, which reaches its fixed point in one run.
set -u
tool=$(realpath "$1")
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; status=1; }

# run WANT_RC ARGS...: in the game's directory, output in $work/out and $work/err
run() {
  local want=$1
  shift
  (cd "$work/game" && timeout 60 "$tool" "$@") >"$work/out" 2>"$work/err"
  local rc=$?
  [ "$rc" = "$want" ] || { fail "$* exited $rc, want $want"; cat "$work/out" "$work/err"; }
}

# expect TEXT: standard output is exactly TEXT
expect() { [ "$(cat "$work/out")" = "$1" ] || fail "got:"$'\n'"$(cat "$work/out")"$'\n'"want:"$'\n'"$1"; }

# Warning lines cut to PATH:LINE:COLUMN: CODE, then the summary.
codes() { awk -F': ' 'NF >= 3 { print $1 ": " $2; next } { print }' "$work/out"; }

mkdir -p "$work/game/scripts/strict" "$work/game/legacy/old" "$work/game/.git/hooks" "$work/game/.cache"
cat >"$work/game/.skribargs" <<'EOF'
# Being migrated: the legacy folder is not walked yet, and counts are clamped
# by the engine everywhere.
exclude = legacy
ignore = adjusted
EOF
cat >"$work/game/scripts/quest.lua" <<'EOF'
party_items(true, 0xFE99, 255, 641, 1)
party_items(300) -- skribargs: ignore implausible -- engine clamps it
cont_items(0, 641, 255, 3) -- skribargs: ignore ambiguous -- meant reversed
party_items(1, 641) -- skribargs: ignore narrowed
party_items(-2, 641) -- skribargs: ignore implausible
EOF
cat >"$work/game/scripts/old.lua" <<'EOF'
-- skribargs: ignore-file implausible -- rewritten next quarter
party_items(300)
-- skribargs: disable
find_nearby(1, 2, 3, 4)
-- skribargs: enable
EOF
printf 'party_items(-2, 641)\n' >"$work/game/scripts/strict/adjust.lua"
printf '# no ignore line: adjusted is on again here\n' >"$work/game/scripts/strict/.skribargs"
printf 'party_items(300)\nparty_items(true, 359, 255, 641, 0)\n' | tee "$work/game/legacy/a.lua" >"$work/game/legacy/old/b.lua"
printf 'party_items(300)\n' | tee "$work/game/.git/hooks/x.lua" >"$work/game/.cache/y.lua"

# The legacy folder and hidden directories are not walked; the project
# turns adjusted off (counted as silenced) but not below scripts/strict.
run 1 --check .
[ "$(codes)" = "./scripts/old.lua:3:1: unused-suppression
./scripts/quest.lua:4:21: unused-suppression
./scripts/strict/adjust.lua:1:1: implausible
./scripts/strict/adjust.lua:1:1: adjusted
8 calls in 3 files: 4 warnings, 0 skipped, 5 silenced" ] || fail "the walk: $(cat "$work/out")"
grep -q "^./scripts/quest.lua:4:21: unused-suppression: the suppression silences nothing: no narrowed warning on line 4; remove it; --fix removes it$" "$work/out" ||
  fail "an unused suppression's line: $(cat "$work/out")"

# The same from the command line, with no .skribargs exclude; a directory
# named on the command line is walked even when hidden.
sed -i '/^exclude/d' "$work/game/.skribargs"
run 0 --check --exclude 'legacy/**' --exclude scripts .
expect "0 calls in 0 files: 0 warnings, 0 skipped"
run 1 --check --exclude legacy --include '**/strict/*.lua' .
[ "$(codes | tail -n 1)" = "1 call in 1 file: 2 warnings, 0 skipped" ] || fail "--include: $(cat "$work/out")"
run 1 --check .git
grep -q "^.git/hooks/x.lua:1:1: implausible" "$work/out" || fail "a hidden directory named: $(cat "$work/out")"

# A file named on the command line is checked, excluded or not.
run 1 --check --exclude legacy legacy/a.lua
grep -q "^legacy/a.lua:2:1: reversed-missed" "$work/out" || fail "an excluded file named: $(cat "$work/out")"
printf 'exclude = legacy\n' >>"$work/game/.skribargs"

# --all shows each silenced warning with its reason; JSON gives the reason.
run 1 --check --all scripts/quest.lua
grep -q "^scripts/quest.lua:2:1: silenced: implausible: party_items(300): .* -- engine clamps it$" "$work/out" ||
  fail "--all and the reason: $(cat "$work/out")"
run 1 --check --format json scripts/quest.lua
grep -q '"code":"implausible",.*"silenced":true,"reason":"engine clamps it"' "$work/out" ||
  fail "JSON and the reason: $(cat "$work/out")"
grep -q '"code":"unused-suppression"' "$work/out" || fail "JSON: no unused-suppression: $(cat "$work/out")"

# --ignore and --only, on top of the project's switches.
run 1 --check --ignore unused-suppression .
[ "$(codes)" = "./scripts/strict/adjust.lua:1:1: implausible
./scripts/strict/adjust.lua:1:1: adjusted
8 calls in 3 files: 2 warnings, 0 skipped, 7 silenced" ] || fail "--ignore: $(cat "$work/out")"
run 0 --check --only reversed-missed .
run 64 --check --ignore adjustd .
grep -q "unknown code 'adjustd'" "$work/err" || fail "--ignore adjustd: $(cat "$work/err")"
run 64 --check --ignore bad-suppression .
run 64 --exclude legacy 'party_items(1)'

# A wrong project switch is an error of its .skribargs, with its line.
mkdir -p "$work/game/bad"
printf 'party_items(1)\n' >"$work/game/bad/a.lua"
printf 'ignore = implausible, adjustd\n' >"$work/game/bad/.skribargs"
run 2 --check bad
grep -q "bad/.skribargs:1: error: unknown code 'adjustd'" "$work/out" "$work/err" || fail "ignore = adjustd: $(cat "$work/out" "$work/err")"
rm -r "$work/game/bad"

# --fix rewrites the reversed calls and removes what silences nothing,
# also the suppression the rewrite left with nothing to silence: one run
# reaches the fixed point.
run 0 --check --fix .
expect "2 calls fixed in 2 files, 0 not fixable, 3 unused suppressions removed"
[ "$(cat "$work/game/scripts/quest.lua")" = "party_items(1, 641, 255, 0xFE99)
party_items(300) -- skribargs: ignore implausible -- engine clamps it
cont_items(3, 255, 641, 0)
party_items(1, 641)
party_items(-2, 641) -- skribargs: ignore implausible" ] || fail "quest.lua fixed: $(cat "$work/game/scripts/quest.lua")"
[ "$(cat "$work/game/scripts/old.lua")" = "-- skribargs: ignore-file implausible -- rewritten next quarter
party_items(300)
find_nearby(1, 2, 3, 4)" ] || fail "old.lua fixed: $(cat "$work/game/scripts/old.lua")"
cmp -s "$work/game/legacy/a.lua" "$work/game/legacy/old/b.lua" && grep -q "true, 359" "$work/game/legacy/a.lua" ||
  fail "an excluded file was fixed"
run 1 --check .
[ "$(codes)" = "./scripts/strict/adjust.lua:1:1: implausible
./scripts/strict/adjust.lua:1:1: adjusted
8 calls in 3 files: 2 warnings, 0 skipped, 4 silenced" ] || fail "after --fix: $(cat "$work/out")"
run 0 --check --fix .
expect "0 calls fixed in 0 files, 0 not fixable"

exit $status
