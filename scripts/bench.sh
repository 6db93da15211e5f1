#!/usr/bin/env bash
# Builds the benchmarks and prints the Performance table's figures: each
# reader against its floor and the conventional reader, the script-call path,
# the scalar functions (medians of repeated runs), then the self-check
# program's whole run against one that only makes its nine states, and the
# readers' instruction counts under callgrind, which the machine's load does
# not move.
#   scripts/bench.sh [REPETITIONS]     (CI runs it with 0: one short smoke run)
set -eu
cd "$(dirname "$0")/.."
reps=${1:-5}
bash scripts/install-deps.sh g++ make cmake pkg-config liblua5.4-dev libbenchmark-dev python3 valgrind
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
if [ "$reps" = 0 ]; then
  ./build/bench/bench/skribargs_bench --benchmark_min_time=0.001
  python3 scripts/program_cost.py build/bench/SkribArgsTests build/bench/bench/skribargs_nine_states 3
  exit 0
fi
./build/bench/bench/skribargs_bench --benchmark_min_time=0.5 --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '^Benchmark|_median'
python3 scripts/program_cost.py build/bench/SkribArgsTests build/bench/bench/skribargs_nine_states 100
python3 scripts/callgrind_readers.py build/bench/bench/skribargs_bench
