#!/usr/bin/env bash
# Builds the benchmarks and prints the Performance section's figures.
#   scripts/bench.sh [REPETITIONS]     (CI runs it with 0: one short smoke run)
#
# The smoke run builds preset `dev` (g++, Release, warnings as errors; CI has
# built it already) and runs everything once, briefly. A full run builds the
# module as its own translation unit (no link time optimisation) four ways,
# g++ and clang at -O2 and at -O3, one build directory each under
# build/bench-*, and prints:
#   - each reader against its floor and each script call against its floor's
#     call, every build side by side: for each benchmark the four programs
#     run in turn, round after round (REPETITIONS rounds of 3 runs), and each
#     cell is the median of all runs;
#   - the readers' instruction counts under callgrind at -O2, which the
#     machine's load does not move;
#   - the scalar functions and the self-check program's whole run against one
#     that only makes its nine states (g++ -O3, what the Release preset builds);
#   - the script checker and the language server against Lua's own compile of
#     the same text, and a generated tree of 1,000 scripts and their modules
#     checked by skribargs-explain against Lua compiling every file
#     (build/bench-tools, the tools built too).
set -eu
cd "$(dirname "$0")/.."
reps=${1:-5}
bash scripts/install-deps.sh g++ clang make cmake pkg-config liblua5.4-dev libbenchmark-dev python3 valgrind \
  libcli11-dev nlohmann-json3-dev lua5.4

# The checker and the server next to Lua's compile: each ratio is measured
# within the same iterations, so the machine's drift falls on both.
tools_bench() {
  local min_time=$1
  cmake -S . -B build/bench-tools -DCMAKE_BUILD_TYPE=Release -DSKRIBARGS_BUILD_BENCH=ON -DSKRIBARGS_BUILD_TESTS=OFF \
    >/dev/null
  cmake --build build/bench-tools -j2 --target skribargs_checker_bench skribargs_lsp_bench skribargs_tree_bench \
    >/dev/null
  ./build/bench-tools/bench/skribargs_checker_bench --benchmark_min_time="$min_time"
  ./build/bench-tools/bench/skribargs_lsp_bench --benchmark_min_time="$min_time"
  ./build/bench-tools/bench/skribargs_tree_bench --benchmark_min_time="$min_time" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true
}

if [ "$reps" = 0 ]; then
  bash scripts/install-deps.sh libgtest-dev
  cmake --preset dev >/dev/null
  cmake --build --preset dev >/dev/null
  ./build/dev/bench/skribargs_bench --benchmark_min_time=0.001
  python3 scripts/program_cost.py build/dev/SkribArgsTests build/dev/bench/skribargs_nine_states 3
  ./build/dev/bench/skribargs_checker_bench --benchmark_min_time=0.001
  ./build/dev/bench/skribargs_lsp_bench --benchmark_min_time=0.001
  ./build/dev/bench/skribargs_tree_bench --benchmark_min_time=0.001
  exit 0
fi

builds=()
for compiler in g++:gcc clang++:clang; do
  for level in O2 O3; do
    dir=build/bench-${compiler#*:}-$level
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="${compiler%:*}" \
      -DCMAKE_CXX_FLAGS_RELEASE="-$level -DNDEBUG" -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF \
      -DSKRIBARGS_BUILD_BENCH=ON -DSKRIBARGS_BUILD_TESTS=OFF -DSKRIBARGS_BUILD_TOOLS=OFF >/dev/null
    cmake --build "$dir" -j2 >/dev/null
    builds+=("${compiler#*:}-$level=$dir/bench/skribargs_bench")
  done
done

python3 scripts/bench_matrix.py --rounds "$reps" --reps 3 "${builds[@]}"
for build in gcc-O2 clang-O2; do
  echo
  echo "$build under callgrind:"
  python3 scripts/callgrind_readers.py build/bench-$build/bench/skribargs_bench
done
echo
./build/bench-gcc-O3/bench/skribargs_bench --benchmark_filter='^BM_' --benchmark_min_time=0.5 \
  --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '^Benchmark|_median'
python3 scripts/program_cost.py build/bench-gcc-O3/SkribArgsTests build/bench-gcc-O3/bench/skribargs_nine_states 100
echo
tools_bench 2
