#!/usr/bin/env python3
"""Each reader against its floor in several builds, side by side: for each
benchmark the builds' programs run it in turn, round after round, so a
change in the machine's speed falls on every build alike. Inside each
program a reader and its floor already alternate in short batches; a cell is
the median of the reader/floor ratios of all runs.

    bench_matrix.py [--rounds N] [--reps N] [--min-time S] LABEL=BENCH_BINARY...
"""
import argparse
import json
import statistics
import subprocess

READERS = "^(PartyItems|ContItems|FindObject|FindNearby|ScriptCall)/"
READER_LIMIT, SCRIPT_LIMIT = 1.25, 1.05


def run_once(binary, reps, min_time, only):
    """{benchmark: [reader/floor of each repetition]} and {benchmark: [floor ns]}."""
    out = subprocess.run([binary, f"--benchmark_filter={only}", f"--benchmark_repetitions={reps}",
                          f"--benchmark_min_time={min_time}", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    ratios, floors = {}, {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        ratios.setdefault(b["run_name"], []).append(b["reader/floor"])
        floors.setdefault(b["run_name"], []).append(b["floor_ns"])
    return ratios, floors


def benchmark_names(binary, only):
    out = subprocess.run([binary, f"--benchmark_filter={only}", "--benchmark_list_tests"],
                         check=True, capture_output=True, text=True).stdout
    return out.split()


def limit(name):
    return SCRIPT_LIMIT if name.startswith("ScriptCall/") else READER_LIMIT


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--min-time", default="0.2")
    ap.add_argument("--filter", default=READERS, help="the benchmarks to run (a regular expression)")
    ap.add_argument("builds", nargs="+", help="LABEL=BENCH_BINARY")
    args = ap.parse_args()
    builds = [b.split("=", 1) for b in args.builds]
    ratios = {label: {} for label, _ in builds}
    floors = {label: {} for label, _ in builds}
    names = benchmark_names(builds[0][1], args.filter)
    for r in range(args.rounds):
        for name in names:
            for k in range(len(builds)):
                label, binary = builds[(r + k) % len(builds)]  # each round starts with the next build
                got, fl = run_once(binary, args.reps, args.min_time, f"^{name}$")
                ratios[label].setdefault(name, []).extend(got[name])
                floors[label].setdefault(name, []).extend(fl[name])

    labels = [label for label, _ in builds]
    med = {label: {n: statistics.median(ratios[label][n]) for n in names} for label in labels}
    print(f"reader/floor, medians of {args.rounds} rounds x {args.reps} runs ('!' over {READER_LIMIT} for a "
          f"reader, {SCRIPT_LIMIT} for a script call)")
    print(f"{'benchmark':<32}" + "".join(f"{label:>12}" for label in labels))
    for n in names:
        cells = "".join(f"{med[label][n]:>11.2f}{'!' if med[label][n] > limit(n) else ' '}" for label in labels)
        print(f"{n:<32}{cells}")
    four = [n for n in names if not n.startswith("ScriptCall/") and "three_arg" not in n and "non_numbers" not in n]
    speed = "".join(
        f"{statistics.median(v for n in four for v in floors[label][n]):>11.1f} " for label in labels)
    print(f"{'four-slot floor, ns':<32}{speed}")

    print()
    print(f"{'build':<12}{'worst reader/floor':>20}  {'on':<32}{'script call':>12}  {'on':<24}")
    for label in labels:
        readers = [n for n in names if not n.startswith("ScriptCall/")]
        scripts = [n for n in names if n.startswith("ScriptCall/")]
        wr = max(readers, key=lambda n: med[label][n])
        ws = max(scripts, key=lambda n: med[label][n])
        verdict = "meets" if med[label][wr] <= READER_LIMIT and med[label][ws] <= SCRIPT_LIMIT else "MISSES"
        print(f"{label:<12}{med[label][wr]:>20.2f}  {wr:<32}{med[label][ws]:>12.2f}  {ws:<24}{verdict}")


if __name__ == "__main__":
    main()
