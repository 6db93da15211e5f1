#!/usr/bin/env bash
# Builds and runs every test of the project: the unit tests, the self-check
# program end to end, the exhaustive sweep and valgrind in a release build;
# the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer;
# then a bounded fuzzing run.
set -eu
cd "$(dirname "$0")/.."
bash tools/install-deps.sh g++ make cmake pkg-config liblua5.4-dev libgtest-dev valgrind \
  clang libclang-rt-14-dev

echo "== release build (g++): unit tests, self-check program, 32-bit sweep, valgrind"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSKRIBARGS_WERROR=ON -DSKRIBARGS_VALGRIND=ON >/dev/null
cmake --build build/release -j2 >/dev/null
ctest --test-dir build/release --output-on-failure -j2

echo "== sanitizer build (clang): ASan + UBSan + LeakSanitizer, any finding fails"
CXX=clang++ cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSKRIBARGS_WERROR=ON \
  -DSKRIBARGS_SANITIZE=ON -DSKRIBARGS_SWEEP=OFF >/dev/null
cmake --build build/sanitize -j2 >/dev/null
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j2

echo "== fuzzing the readers"
bash tools/fuzz.sh "${SKRIBARGS_FUZZ_SECONDS:-120}"
