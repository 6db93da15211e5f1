#!/usr/bin/env bash
# Builds and runs every test of the project:
#   style (clang-format, clang-tidy);
#   g++ with warnings as errors: unit tests, the self-check program end to
#     end, the explain tool, the example host, the 32-bit sweep, valgrind;
#   clang with ASan + UBSan + LeakSanitizer: the same suite;
#   the Lua matrix: 5.4, 5.3, 5.2, 5.1, LuaJIT, Lua as C++, an engine's own
#     Lua target without pkg-config;
#   other platforms, against Lua from Debian's lua5.4 sources: Windows
#     x86-64 (MinGW-w64, Wine), ARM64 and 32-bit x86 (QEMU), Lua as C++;
#   the three ways into the package (find_package, add_subdirectory, pkg-config);
#   the files users install: Debian packages (lintian, dpkg -i, dpkg -r), a
#     Windows zip (Wine), static Linux programs (x86-64, ARM64 under QEMU);
#   one short run of the benchmarks, so they cannot rot;
#   bounded fuzzing runs (SKRIBARGS_FUZZ_SECONDS, default 60 each).
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh g++ make cmake pkg-config liblua5.4-dev liblua5.3-dev liblua5.2-dev liblua5.1-0-dev \
  libluajit-5.1-dev libgtest-dev libbenchmark-dev valgrind clang libclang-rt-14-dev clang-format clang-tidy python3 \
  libcli11-dev nlohmann-json3-dev lua5.4 luarocks lua-penlight lua-check neovim groff-base patch git
fuzz_seconds=${SKRIBARGS_FUZZ_SECONDS:-60}

# Each stage's heading; the one before it ends with its time, so a slow stage
# shows in the log.
stage_start=$SECONDS
stage() {
  [ "$stage_start" = "$SECONDS" ] || echo "   ($((SECONDS - stage_start)) s)"
  stage_start=$SECONDS
  echo "== $*"
}

stage "style"
bash scripts/lint.sh

stage "g++, warnings as errors: unit tests, self-check program, tools, 32-bit sweep, valgrind"
cmake --preset dev >/dev/null
cmake --build --preset dev >/dev/null
ctest --preset dev

stage "clang with ASan + UBSan + LeakSanitizer: the same suite, any finding fails"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize >/dev/null
ctest --preset sanitize

stage "every Lua: self-check program, unit tests, example, the same records"
# Lua 5.4 itself is the dev build above; its records are the reference.
SKRIBARGS_REFERENCE_DUMP=$PWD/build/dev/tests/skribargs_record_dump bash scripts/lua-matrix.sh 5.3 5.2 5.1 luajit 5.4-c++

stage "other platforms: Windows x86-64 under Wine, ARM64 and 32-bit x86 under QEMU, Lua compiled as C++"
bash scripts/platforms.sh

stage "the package: find_package, add_subdirectory, pkg-config"
bash scripts/check-consumers.sh

stage "packages: Debian packages, Windows zip, static Linux programs, each installed or unpacked and run"
bash scripts/package.sh

stage "benchmarks: one short run"
bash scripts/bench.sh 0 >build/bench-smoke.log
tail -n 5 build/bench-smoke.log

stage "fuzzing: the readers on Lua 5.4 and on LuaJIT, skribargs-explain's lexer, explain, --check and --fix paths and its language server"
# libFuzzer runs on one core: built first, the runs go two at a time.
for run in "5.4 readers" "luajit readers" "5.4 explain" "5.4 check" "5.4 fix" "5.4 lsp"; do
  # shellcheck disable=SC2086
  bash scripts/fuzz.sh 0 $run
done
{
  bash scripts/fuzz.sh "$fuzz_seconds" && bash scripts/fuzz.sh "$((fuzz_seconds / 2))" 5.4 check &&
    bash scripts/fuzz.sh "$fuzz_seconds" 5.4 fix
} &
lane=$!
bash scripts/fuzz.sh "$((fuzz_seconds / 3))" luajit && bash scripts/fuzz.sh "$((fuzz_seconds / 2))" 5.4 explain &&
  bash scripts/fuzz.sh "$((fuzz_seconds * 3 / 2))" 5.4 lsp
wait "$lane"
stage "all checks passed in $SECONDS s"
