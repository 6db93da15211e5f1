#!/usr/bin/env bash
# The pre-commit hook of .pre-commit-hooks.yaml in a fresh repository, with
# TOOL on PATH as skribargs-explain: a commit that adds a script with an
# ambiguous reversed call is stopped, the same script after --fix is
# committed, and a non-Lua file is not checked. The hook comes from a local
# clone, so pre-commit needs no network.
#   tests/check_precommit.sh TOOL HOOKS_FILE
set -u
tool=$(realpath "$1")
hooks_file=$(realpath "$2")
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; status=1; }

# Nothing from the user's own git or pre-commit set-up.
export HOME=$work/home PRE_COMMIT_HOME=$work/cache GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=check GIT_AUTHOR_EMAIL=check@localhost GIT_COMMITTER_NAME=check
export GIT_COMMITTER_EMAIL=check@localhost
mkdir -p "$HOME" "$work/bin"
ln -s "$tool" "$work/bin/skribargs-explain"
export PATH=$work/bin:$PATH

# The repository that provides the hook: the hooks file, committed.
git init -q "$work/hooks"
cp "$hooks_file" "$work/hooks/.pre-commit-hooks.yaml"
git -C "$work/hooks" add .pre-commit-hooks.yaml && git -C "$work/hooks" commit -qm hooks
rev=$(git -C "$work/hooks" rev-parse HEAD)

project=$work/project
git init -q "$project"
cat >"$project/.pre-commit-config.yaml" <<EOF
repos:
  - repo: $work/hooks
    rev: $rev
    hooks:
      - id: skribargs-check
EOF
cd "$project" || exit 1
git add .pre-commit-config.yaml && git commit -qm config
pre-commit install >/dev/null || fail "pre-commit install exited $?"

# commit WANT MESSAGE: WANT is "stopped" or "committed".
commit() {
  local before rc=0
  before=$(git rev-parse HEAD)
  git commit -qm "$2" >"$work/out" 2>&1 || rc=$?
  if [ "$1" = stopped ] && { [ "$rc" = 0 ] || [ "$(git rev-parse HEAD)" != "$before" ]; }; then
    fail "'$2' was committed"
  elif [ "$1" = committed ] && [ "$rc" != 0 ]; then
    fail "'$2' was stopped (exit $rc)"
  else
    return 0
  fi
  cat "$work/out"
}

mkdir -p scripts
printf -- '-- a chest in the keep\ncont_items(0, 641, 255, 3)\n' >scripts/keep.lua
git add scripts/keep.lua
commit stopped "a script with an ambiguous call"
grep -q 'scripts/keep.lua:2:1: ambiguous: cont_items(0, 641, 255, 3)' "$work/out" ||
  { fail "the stopped commit does not say why"; cat "$work/out"; }

skribargs-explain --check --fix scripts/keep.lua >/dev/null || fail "--fix exited $?"
grep -qx 'cont_items(3, 255, 641, 0)' scripts/keep.lua || fail "--fix did not write the forward order"
# Lua text in a file that is not a script: the hook does not read it.
printf 'cont_items(0, 641, 255, 3)\n' >notes.txt
git add scripts/keep.lua notes.txt
commit committed "the fixed script and a note"

[ "$status" = 0 ] && echo "pre-commit: a script with an ambiguous call is stopped; after --fix it is committed; a .txt file is not checked"
exit "$status"
