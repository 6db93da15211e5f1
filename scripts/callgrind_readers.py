#!/usr/bin/env python3
"""Instruction counts per call of each reader, its floor and the conventional
reader, under valgrind's callgrind: repeatable whatever the machine's load.
Beside them, the jumps each reader and its floor take per call (their own
code, not Lua's): a taken jump ends an instruction fetch, so two paths of
equal length can differ in time by their jumps.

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
# Jumps are counted in each function's own code, so a role's count takes in
# the functions it keeps out of line: the floor's loop where the compiler
# does not inline it, the readers' rare paths.
JUMPS_OF = {
    "floor": re.compile(r"\w+Floor\(|ReadFloorSlots<"),
    "reader": re.compile(r"\bParse\w+Args\(|ReadContainerAfterNonNumber|ReadForwardContainerCall|StringIsNumber"),
}


def per_call(bench, case):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--collect-jumps=yes", "--dump-instr=yes",
                        f"--callgrind-out-file={out}", bench,
                        f"--benchmark_filter=^{case}$", "--benchmark_min_time=0"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=dict(os.environ, LD_BIND_NOW="1"))
        text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--tree=caller", out],
                              check=True, capture_output=True, text=True).stdout
        jumps = taken_jumps(out)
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
                own = JUMPS_OF.get(role, pattern)
                counts[role + " jumps"] = sum(n for name, n in jumps.items() if own.search(name)) / calls
        calls = 0
    return counts


def taken_jumps(out):
    """{function: jumps taken in its own code} from a callgrind file."""
    names, taken, fn = {}, {}, None
    with open(out) as f:
        for line in f:
            # A name is given once, with its number, in the first fn=, cfn=
            # or jfn= line that mentions it; later lines give the number only.
            m = re.match(r"([cj]?)fn=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
            if m:
                if m.group(3):
                    names[m.group(2)] = m.group(3)
                if not m.group(1):
                    fn = names.get(m.group(2))
            elif line.startswith(("jump=", "jcnd=")) and fn is not None:
                # jcnd=TAKEN/EXECUTED: the first number is how often the jump was taken.
                count = int(re.match(r"j\w+=(\d+)", line).group(1))
                taken[fn] = taken.get(fn, 0) + count
    return taken


def main():
    bench = sys.argv[1]
    print(f"{'benchmark':<32}{'reader':>8}{'floor':>8}{'conv':>8}{'r/floor':>9}{'r/conv':>8}"
          f"{'jumps r':>9}{'floor':>7}   (instructions and taken jumps per call)")
    for case in CASES:
        c = per_call(bench, case)
        r, f, v = c.get("reader", 0), c.get("floor", 0), c.get("conv", 0)
        conv = f"{v:>8.0f}" if v else f"{'-':>8}"  # no conventional reader where luaL_optinteger would raise
        per_conv = f"{r / v:>8.2f}" if v else f"{'-':>8}"
        print(f"{case:<32}{r:>8.0f}{f:>8.0f}{conv}{r / f if f else 0:>9.2f}{per_conv}"
              f"{c.get('reader jumps', 0):>9.1f}{c.get('floor jumps', 0):>7.1f}")


if __name__ == "__main__":
    main()
