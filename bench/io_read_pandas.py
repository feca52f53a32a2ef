#!/usr/bin/python3
"""Reads the synthetic device exports of bench/io_read_bench.cpp with pandas (openpyxl; read_csv for
the CSV copy of 100,000 rows or fewer) and prints the C++ reading time, the inflate floor, the pandas
time, their ratios and the peak memory of each side.
Every measurement runs in a process of its own, so the peak memory is that of the one read.

Usage: bench/io_read_pandas.py [--build-dir build] [--rows 100000 300000]
Needs Debian's python3-pandas and python3-openpyxl and a built build/bench/io_read_bench.
"""
import argparse
import json
import os
import subprocess
import sys

PANDAS_READ = r"""
import resource, sys, time
import pandas as pd
start = time.perf_counter()
if sys.argv[1].endswith(".csv"):
    df = pd.read_csv(sys.argv[1], dtype={"报告编码": str})
else:
    df = pd.read_excel(sys.argv[1], dtype={"报告编码": str})
seconds = time.perf_counter() - start
assert df.shape == (int(sys.argv[2]), 40), df.shape
print(seconds * 1000.0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0, pd.__version__)
"""


def cpp_bench(binary, name, rows):
    out = subprocess.run([binary, f"--benchmark_filter=^{name}/{rows}/", "--benchmark_format=json",
                          "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
            return b["real_time"] * scale, b["peak_MB"]
    raise RuntimeError(f"no result for {name}/{rows}")


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--rows", type=int, nargs="+", default=[100000, 300000])
    args = parser.parse_args()
    binary = os.path.join(args.build_dir, "bench", "io_read_bench")

    print(f"{'rows':>7} {'C++ ms':>8} {'inflate ms':>10} {'C++/inflate':>11} {'pandas ms':>10} "
          f"{'pandas/C++':>10} {'C++ peak MB':>11} {'pandas peak MB':>14}")
    for rows in args.rows:
        path = subprocess.run([binary, "--write", str(rows)], check=True, capture_output=True,
                              text=True).stdout.strip()
        read_ms, read_peak = cpp_bench(binary, "BM_ReadSheet", rows)
        inflate_ms, _ = cpp_bench(binary, "BM_InflateSheet", rows)
        out = subprocess.run([sys.executable, "-c", PANDAS_READ, path, str(rows)], check=True,
                             capture_output=True, text=True).stdout.split()
        pandas_ms, pandas_peak = float(out[0]), float(out[1])
        print(f"{rows:>7} {read_ms:8.0f} {inflate_ms:10.0f} {read_ms / inflate_ms:10.1f}x "
              f"{pandas_ms:10.0f} {pandas_ms / read_ms:9.1f}x {read_peak:11.0f} {pandas_peak:14.0f}",
              flush=True)
    # CSV: the same rows; no inflate floor.
    for rows in args.rows:
        if rows > 100000:
            continue
        path = os.path.splitext(subprocess.run([binary, "--write", str(rows)], check=True,
                                               capture_output=True, text=True).stdout.strip())[0] + ".csv"
        read_ms, read_peak = cpp_bench(binary, "BM_ReadCsv", rows)
        out = subprocess.run([sys.executable, "-c", PANDAS_READ, path, str(rows)], check=True,
                             capture_output=True, text=True).stdout.split()
        pandas_ms, pandas_peak = float(out[0]), float(out[1])
        print(f"CSV {rows:>6} {read_ms:8.0f} {'-':>10} {'-':>11} {pandas_ms:10.0f} "
              f"{pandas_ms / read_ms:9.1f}x {read_peak:11.0f} {pandas_peak:14.0f}", flush=True)
    print(f"(pandas {out[2]} with openpyxl; C++ times are medians of 3, pandas one run)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
