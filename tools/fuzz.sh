#!/usr/bin/env bash
# Builds the libFuzzer target with clang and runs it for a bounded time.
#   tools/fuzz.sh [SECONDS]
# New inputs go to a scratch folder; the checked-in seeds in fuzz/corpus are
# only read. A finding stops the run with a non-zero status and leaves its
# input as crash-* in build/fuzz/findings/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-120}
bash tools/install-deps.sh clang libclang-rt-14-dev cmake make pkg-config liblua5.4-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
work=build/fuzz/work findings=build/fuzz/findings
rm -rf "$work" && mkdir -p "$work" "$findings"
fuzzer=build/fuzz/fuzz/skribargs_fuzz_readers
log=build/fuzz/fuzz.log
"$fuzzer" -max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1 "$work" fuzz/corpus \
  >"$log" 2>&1 || status=$?
runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
echo "fuzz: ${runs:-0} stacks checked in ${seconds}s"
if [ "${status:-0}" != 0 ]; then
  grep -E 'reader check failed|ERROR|SUMMARY' "$log" | head -n 20
  echo "fuzz: finding(s) in $findings" >&2
  exit 1
fi
