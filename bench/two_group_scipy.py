#!/usr/bin/python3
"""Runs the per-event tests of bench/two_group_bench.cpp in SciPy on the same 10,000 events
(chi2_contingency without and with Yates' correction and fisher_exact, row by row, as the tool's
source did), checks that every value the C++ side wrote equals SciPy's within 1e-9 relative, and
prints both timings and their ratio.

Usage: bench/two_group_scipy.py [--build-dir build] [--folder FOLDER] [--repeat 1]
Needs Debian's python3-scipy and python3-pandas and a built build/bench/two_group_bench (and
two_group_bench_data).
"""
import argparse
import json
import math
import os
import resource
import subprocess
import sys

import numpy as np
import pandas as pd
import scipy
from scipy.stats import chi2_contingency, fisher_exact

from bench_common import best_of, run_folder

BASE_A, BASE_B = 200000, 300000


def run_tests(events):
    rows = []
    for a, b in zip(events["A频次"], events["B频次"]):
        table = np.array([[a, BASE_A - a], [b, BASE_B - b]])
        chi2, p, _, expected = chi2_contingency(table, correction=False)
        fix, fix_p, _, _ = chi2_contingency(table, correction=True)
        odds, fisher_p = fisher_exact(table)
        rows.append((chi2, p, fix, fix_p, odds, fisher_p, expected.min()))
    return rows


def relative(x, y):
    if x == y or (math.isnan(x) and math.isnan(y)):
        return 0.0
    if abs(x) < 1e-300 and abs(y) < 1e-300:
        return 0.0
    return abs(x - y) / max(abs(x), abs(y))


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--folder", help="folder of the run's files (kept); a fresh temporary one by default")
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    args.folder = run_folder(args.folder)

    bench_dir = os.path.join(args.build_dir, "bench")
    events_csv = os.path.join(args.folder, "veltora_two_group_events.csv")
    results_csv = os.path.join(args.folder, "veltora_two_group_results.csv")
    subprocess.run([os.path.join(bench_dir, "two_group_bench_data"), events_csv, results_csv], check=True)
    out = subprocess.run([os.path.join(bench_dir, "two_group_bench"), "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    bench = json.loads(out)["benchmarks"][0]
    scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[bench["time_unit"]]
    cpp_ms = bench["real_time"] * scale

    events = pd.read_csv(events_csv)
    cpp = pd.read_csv(results_csv)
    assert len(events) == 10000 == len(cpp)
    ours = run_tests(events)
    names = ["chi2", "chi2_p", "Fix_chi2", "Fix_p", "fisher_oddsratio", "fisher_p_value", "min_expected_count"]
    worst = {name: 0.0 for name in names}
    for row, values in enumerate(ours):
        for name, value in zip(names, values):
            worst[name] = max(worst[name], relative(float(value), float(cpp[name][row])))
    py_ms = best_of(run_tests, events, repeat=args.repeat)

    print(f"SciPy {scipy.__version__}, {len(events)} events, bases {BASE_A} and {BASE_B}")
    print(f"{'operation':34} {'C++ ms':>9} {'SciPy ms':>10} {'ratio':>8}")
    print(f"{'chi2 (both forms) + Fisher, per row':34} {cpp_ms:9.1f} {py_ms:10.1f} {py_ms / cpp_ms:7.1f}x")
    print(f"per row: C++ {cpp_ms * 1000 / len(events):.1f} us, SciPy {py_ms * 1000 / len(events):.1f} us")
    print("largest relative difference: " + ", ".join(f"{n} {w:.1e}" for n, w in worst.items()))
    print(f"peak memory: C++ {bench.get('peak_rss_MB', 0):.0f} MB, "
          f"SciPy {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MB")
    bad = [n for n, w in worst.items() if w > 1e-9]
    if bad:
        print("values differ beyond 1e-9: " + ", ".join(bad))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
