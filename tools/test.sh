#!/usr/bin/env bash
# Builds and runs every test of the project:
#   style (clang-format, clang-tidy);
#   g++ with warnings as errors: unit tests, the self-check program end to
#     end, the explain tool, the example host, the 32-bit sweep, valgrind;
#   clang with ASan + UBSan + LeakSanitizer: the same suite;
#   the three ways into the package (find_package, add_subdirectory, pkg-config);
#   one short run of the benchmarks, so they cannot rot;
#   a bounded fuzzing run of the readers (SKRIBARGS_FUZZ_SECONDS, default 120).
set -eu
cd "$(dirname "$0")/.."
bash tools/install-deps.sh g++ make cmake pkg-config liblua5.4-dev libgtest-dev libbenchmark-dev valgrind \
  clang libclang-rt-14-dev clang-format clang-tidy python3

echo "== style"
bash tools/lint.sh

echo "== g++, warnings as errors: unit tests, self-check program, tools, 32-bit sweep, valgrind"
cmake --preset dev >/dev/null
cmake --build --preset dev >/dev/null
ctest --preset dev

echo "== clang with ASan + UBSan + LeakSanitizer: the same suite, any finding fails"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize >/dev/null
ctest --preset sanitize

echo "== the package: find_package, add_subdirectory, pkg-config"
bash tools/check-consumers.sh

echo "== benchmarks: one short run"
bash tools/bench.sh 0 >build/bench-smoke.log
tail -n 5 build/bench-smoke.log

echo "== fuzzing the readers"
bash tools/fuzz.sh "${SKRIBARGS_FUZZ_SECONDS:-120}"
echo "== all checks passed"
