#!/usr/bin/python3
"""Reading JSON files: bench/json_read_bench.cpp (the data-encoding tool's trace files through
parseTraceFile, JSON tables of generated device records through readJsonTable) against Python's
json module (json.load of the same files), at 10,000 and 100,000 entries.

Both sides read the same files, which json_read_bench writes into the data folder on its first run.
Each side is timed in several repetitions, the C++ ones interleaved at random by Google Benchmark;
the best time of each is kept (a busy machine only ever adds time). Printed per file kind: the time
of each side at both sizes, ours / Python at each size, and the growth from 10,000 to 100,000
entries on each side, which should stay within 12 (10 times the entries in at most 12 times the
time). The growth is checked at the end.

Usage: bench/json_read_python.py [--build-dir build] [--data-dir DIR] [--repetitions 6]
Needs a built build/bench/json_read_bench.
"""
import argparse
import gc
import json
import os
import subprocess
import sys
import time

from bench_common import run_folder

SIZES = (10000, 100000)
KINDS = {"trace": "BM_TraceFile", "table": "BM_JsonTable"}
GROWTH_GOAL = 12.0


def cpp_times(binary, data_dir, repetitions):
    """Best real time in milliseconds of each benchmark, keyed (kind, size)."""
    out = subprocess.run([binary, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
                          "--benchmark_enable_random_interleaving=true"], check=True, capture_output=True, text=True,
                         env=dict(os.environ, VELTORA_BENCH_DIR=data_dir)).stdout
    best = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name, size = b["name"].split("/")[:2]
        kind = next(k for k, v in KINDS.items() if v == name)
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        key = (kind, int(size))
        best[key] = min(best.get(key, float("inf")), b["real_time"] * scale)
    return best


def python_time(path, repetitions):
    """Best time in milliseconds of json.load on the file (as a program reads it: open, load)."""
    best = float("inf")
    for _ in range(repetitions):
        gc.collect()
        start = time.perf_counter()
        with open(path, encoding="utf-8") as file:
            document = json.load(file)
        best = min(best, time.perf_counter() - start)
        del document
    return best * 1000.0


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--data-dir", help="folder of the JSON files (kept); a fresh temporary one by default")
    parser.add_argument("--repetitions", type=int, default=6)
    args = parser.parse_args()
    args.data_dir = run_folder(args.data_dir)

    cpp = cpp_times(os.path.join(args.build_dir, "bench", "json_read_bench"), args.data_dir, args.repetitions)
    failed = []
    print(f"{'file':<14}{'MB':>8}{'ours ms':>10}{'Python ms':>11}{'ours/Python':>13}")
    py = {}
    for kind in KINDS:
        for size in SIZES:
            path = os.path.join(args.data_dir, f"{kind}_{size}.json")
            py[(kind, size)] = python_time(path, args.repetitions)
            print(f"{kind + '_' + str(size):<14}{os.path.getsize(path) / 1e6:>8.1f}{cpp[(kind, size)]:>10.1f}"
                  f"{py[(kind, size)]:>11.1f}{cpp[(kind, size)] / py[(kind, size)]:>13.2f}")
    print()
    print(f"{'growth 10k -> 100k':<20}{'ours':>8}{'Python':>8}")
    for kind in KINDS:
        ours = cpp[(kind, SIZES[1])] / cpp[(kind, SIZES[0])]
        theirs = py[(kind, SIZES[1])] / py[(kind, SIZES[0])]
        print(f"{kind:<20}{ours:>8.1f}{theirs:>8.1f}")
        if ours > GROWTH_GOAL:
            failed.append(f"{kind}: 10 times the entries take {ours:.1f} times the time (goal: at most {GROWTH_GOAL:g})")
    for line in failed:
        print("GOAL MISSED:", line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
