#!/usr/bin/env bash
# Builds the libFuzzer target with clang and runs it for a bounded time.
#   scripts/fuzz.sh [SECONDS] [LUA] [TARGET]     (SECONDS 0: build only)
# LUA: 5.4, the default, or any SKRIBARGS_LUA value; TARGET: readers (the
# default), explain (skribargs-explain's lexer and explain path), check (its
# --check path over whole files), fix (its --fix over whole files) or lsp
# (its language server from raw protocol bytes); all but readers need Lua 5.4.
# New inputs go to a scratch folder; the checked-in seeds in fuzz/*corpus are
# only read. A finding stops the run with a non-zero status and leaves its
# input as crash-* in build/fuzz*/findings/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-120}
lua=${2:-5.4}
target=${3:-readers}
seeds=fuzz/corpus options=()
[ "$target" = explain ] && seeds=fuzz/explain-corpus
[ "$target" = check ] && seeds=fuzz/check-corpus
[ "$target" = fix ] && seeds=fuzz/fix-corpus
# A session of a few messages fits in 8 KiB; the fuzzer's default would be 4.
[ "$target" = lsp ] && seeds=fuzz/lsp-corpus options=(-max_len=8192)
pkg=liblua5.4-dev
case $lua in
  5.4) build=build/fuzz ;;
  luajit) build=build/fuzz-luajit pkg=libluajit-5.1-dev ;;
  5.1) build=build/fuzz-$lua pkg=liblua5.1-0-dev ;;
  *) build=build/fuzz-$lua pkg=liblua$lua-dev ;;
esac
bash scripts/install-deps.sh clang libclang-rt-14-dev cmake make pkg-config libcli11-dev nlohmann-json3-dev "$pkg"
cmake --preset fuzz -B "$build" -DSKRIBARGS_LUA="$lua" >/dev/null
cmake --build "$build" -j2 --target "skribargs_fuzz_$target" >"$build.build.log" 2>&1 || { tail -n 30 "$build.build.log"; exit 1; }
[ "$seconds" != 0 ] || exit 0
work=$build/work-$target findings=$build/findings
rm -rf "$work" && mkdir -p "$work" "$findings"
fuzzer=$build/fuzz/skribargs_fuzz_$target
log=$build/fuzz-$target.log
"$fuzzer" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$findings/" -print_final_stats=1 "${options[@]}" "$work" "$seeds" \
  >"$log" 2>&1 || status=$?
runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
echo "fuzz $target (Lua $lua): ${runs:-0} inputs checked in ${seconds}s"
if [ "${status:-0}" != 0 ]; then
  grep -E 'check failed|ERROR|SUMMARY|runtime error|timeout' "$log" | head -n 20
  echo "fuzz: finding(s) in $findings" >&2
  exit 1
fi
