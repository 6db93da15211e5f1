#!/usr/bin/env python3
"""Instruction counts per call of each reader, its floor and the conventional
reader, under valgrind's callgrind: repeatable whatever the machine's load.

    callgrind_readers.py BENCH_BINARY

Each reader benchmark runs once under callgrind; a function's inclusive
instruction count is divided by the number of calls made to it."""
import os
import re
import subprocess
import sys
import tempfile

CASES = ["PartyItems/reversed", "PartyItems/forward", "PartyItems/non_numbers", "ContItems/reversed",
         "ContItems/forward", "ContItems/three_arg", "ContItems/non_numbers", "FindObject/three_arg",
         "FindNearby/reversed", "FindNearby/reversed_long_dist", "FindNearby/forward", "FindNearby/masked_reverse",
         "FindNearby/non_numbers"]
ROLE = [("reader", re.compile(r"\bParse\w+Args\(")), ("floor", re.compile(r"\w+Floor\(")),
        ("conv", re.compile(r"\w+Conventional\w*\("))]


def per_call(bench, case):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", bench,
                        f"--benchmark_filter=^{case}$", "--benchmark_min_time=0"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=dict(os.environ, LD_BIND_NOW="1"))
        text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--tree=caller", out],
                              check=True, capture_output=True, text=True).stdout
    counts, calls = {}, 0
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+) \([^)]*\)\s+(<|\*)\s+(.*)", line)
        if not m:
            calls = 0 if not line.strip() else calls
            continue
        if m.group(2) == "<":
            c = re.search(r"\(([\d,]+)x\)", m.group(3))
            calls += int(c.group(1).replace(",", "")) if c else 0
            continue
        for role, pattern in ROLE:
            # A function's cold part is counted in its caller's inclusive count.
            if pattern.search(m.group(3)) and "[clone .cold]" not in m.group(3) and calls:
                counts[role] = int(m.group(1).replace(",", "")) / calls
        calls = 0
    return counts


def main():
    bench = sys.argv[1]
    print(f"{'benchmark':<32}{'reader':>8}{'floor':>8}{'conv':>8}{'r/floor':>9}{'r/conv':>8}   (instructions per call)")
    for case in CASES:
        c = per_call(bench, case)
        r, f, v = c.get("reader", 0), c.get("floor", 0), c.get("conv", 0)
        conv = f"{v:>8.0f}" if v else f"{'-':>8}"  # no conventional reader where luaL_optinteger would raise
        per_conv = f"{r / v:>8.2f}" if v else f"{'-':>8}"
        print(f"{case:<32}{r:>8.0f}{f:>8.0f}{conv}{r / f if f else 0:>9.2f}{per_conv}")


if __name__ == "__main__":
    main()
