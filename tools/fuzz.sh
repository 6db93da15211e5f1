#!/usr/bin/env bash
# Builds the libFuzzer target with clang and runs it for a bounded time.
#   tools/fuzz.sh [SECONDS] [JOBS]
# New inputs go to a scratch folder; the checked-in seeds in fuzz/corpus are
# only read. A finding stops the run with a non-zero status and leaves its
# input as crash-* in build/fuzz/findings/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-120} jobs=${2:-1}
bash tools/install-deps.sh clang libclang-rt-14-dev cmake make pkg-config liblua5.4-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
work=build/fuzz/work findings=build/fuzz/findings
rm -rf "$work" && mkdir -p "$work" "$findings"
fuzzer=build/fuzz/fuzz/skribargs_fuzz_readers
log=build/fuzz/fuzz.log
args=(-max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1 "$work" fuzz/corpus)
if [ "$jobs" -gt 1 ]; then
  # Each worker runs for the whole time; the logs are fuzz-N.log.
  (cd build/fuzz && "../../$fuzzer" -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" \
     -artifact_prefix="findings/" -print_final_stats=1 work ../../fuzz/corpus >/dev/null 2>&1) || status=$?
  cat build/fuzz/fuzz-*.log >"$log" 2>/dev/null || true
else
  "$fuzzer" "${args[@]}" >"$log" 2>&1 || status=$?
fi
runs=$(grep -h 'stat::number_of_executed_units' "$log" | awk '{s+=$2} END {print s+0}')
echo "fuzz: $runs stacks checked in ${seconds}s with $jobs worker(s)"
if [ "${status:-0}" != 0 ]; then
  grep -h -E 'reader check failed|ERROR|SUMMARY' "$log" | head -n 20
  echo "fuzz: finding(s) in $findings" >&2
  exit 1
fi
