#!/usr/bin/env bash
# skribargs-explain --lsp end to end in headless Neovim (Debian's neovim):
# check_lsp_nvim.lua opens a script through the server, waits for the
# diagnostics, hovers, asks for inlay hints, applies the quick fix and a
# suppression, and stops the server. Skipped (77) where Neovim is missing.
set -u
tool=$(realpath "$1")
command -v nvim >/dev/null || { echo "SKIP: nvim is not installed (Debian package neovim)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/quests"
printf 'near = find_nearby\n' >"$work/.skribargs"
cat >"$work/quests/chest.lua" <<'LUA'
local chest = 50
cont_items(0, 641, 255, 3)
local s = "é😀"; near(0, 20, 377, 204118, 5)
LUA
mkdir -p "$work/lib"
printf 'local shapes = {\n  COUNT = 1,\n}\nreturn shapes\n' >"$work/lib/shapes.lua"
printf 'local shapes = require "lib.shapes"\nparty_items(shapes.COUNT, 641)\n' >"$work/quests/named.lua"
SKRIBARGS_TOOL=$tool SKRIBARGS_SCRIPT=$work/quests/chest.lua SKRIBARGS_RESULT=$work/result \
  SKRIBARGS_NAMED=$work/quests/named.lua SKRIBARGS_MODULE=$work/lib/shapes.lua \
  timeout 120 nvim --headless -u NONE -i NONE -n -c "luafile $(dirname "$0")/check_lsp_nvim.lua" >"$work/nvim.log" 2>&1
rc=$?
if [ "$(cat "$work/result" 2>/dev/null)" != ok ]; then
  echo "FAIL: Neovim exited $rc"
  cat "$work/result" "$work/nvim.log" 2>/dev/null
  exit 1
fi
echo "ok: diagnostics, hover, inlay hints, quick fix, suppression and a module's values in Neovim $(nvim --version | head -n 1)"
