#!/usr/bin/env python3
"""Wall time and peak memory of the self-check program's whole run, against a
program that only creates and closes the same nine interpreter states.

    program_cost.py SELFCHECK BASELINE [RUNS]

The two run in alternation, so drift in the machine's speed hits both alike;
each figure is the median over the runs."""
import os
import statistics
import subprocess
import sys
import time


def run_once(path):
    start = time.perf_counter()
    proc = subprocess.Popen([path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{path} exited with status {os.waitstatus_to_exitcode(status)}")
    return wall * 1e3, usage.ru_maxrss  # ms, KiB


def main():
    selfcheck, baseline = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    results = {selfcheck: ([], []), baseline: ([], [])}
    for _ in range(runs):
        for path in (selfcheck, baseline):
            wall, rss = run_once(path)
            results[path][0].append(wall)
            results[path][1].append(rss)
    (sw, sm), (bw, bm) = [(statistics.median(w), statistics.median(m)) for w, m in results.values()]
    print(f"{'program':<28}{'wall ms':>10}{'peak KiB':>10}")
    print(f"{'SkribArgsTests':<28}{sw:>10.2f}{sm:>10.0f}")
    print(f"{'nine states only':<28}{bw:>10.2f}{bm:>10.0f}")
    print(f"{'ratio':<28}{sw / bw:>10.2f}{sm / bm:>10.2f}")
    print(f"(medians of {runs} alternating runs)")


if __name__ == "__main__":
    main()
