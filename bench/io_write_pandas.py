#!/usr/bin/python3
"""Writes the same generated device export as bench/io_write_bench.cpp with pandas and prints both
timings, their ratio and the peak memory of each process: 100,000 rows to XLSX (openpyxl), 65,535
rows to XLS (xlwt, the most an XLS sheet holds under its header row), and 100,000 and 300,000 rows
to CSV (the text alone and the file), against the C++ writer on one thread and on all of the
machine's threads.

Usage: bench/io_write_pandas.py [--build-dir build] [--repeat 1]
Needs Debian's python3-pandas, python3-openpyxl and python3-xlwt (scripts/install-deps --bench) and a
built build/bench/io_write_bench and build/bench/export_data.
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import warnings

import pandas as pd

from bench_common import best_of

ROWS = 100000
LARGE_ROWS = 300000
XLS_ROWS = 65535
SEED = "20261217"


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    bench_dir = os.path.join(args.build_dir, "bench")

    # The C++ side first, in its own process.
    out = subprocess.run([os.path.join(bench_dir, "io_write_bench"), "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    cpp = {}
    csv_cpp = {}  # (benchmark, rows, threads asked) -> (ms, threads used)
    cpp_peak = 0.0
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        parts = b["name"].split("/")
        if parts[0] in ("BM_WriteCsv", "BM_CsvText"):
            csv_cpp[(parts[0], int(parts[1]), int(parts[2]))] = (b["real_time"] * scale, int(b["pool_threads"]))
        else:
            cpp[parts[0]] = b["real_time"] * scale
        cpp_peak = max(cpp_peak, b.get("peak_rss_MB", 0.0))

    def export(rows, folder):
        source = os.path.join(folder, f"device_{rows}.csv")
        subprocess.run([os.path.join(bench_dir, "export_data"), "national", str(rows), SEED, source], check=True)
        frame = pd.read_csv(source, dtype={"报告编码": str, "报告编码.1": str})
        for column in frame.columns:
            if "日期" in column:
                frame[column] = pd.to_datetime(frame[column])
        assert len(frame) == rows and "UDI" in frame.columns, frame.shape
        return frame

    with tempfile.TemporaryDirectory() as folder:
        df = export(ROWS, folder)
        small = df.head(XLS_ROWS)

        xlsx = os.path.join(folder, "out.xlsx")
        xls = os.path.join(folder, "out.xls")
        csv = os.path.join(folder, "out.csv")
        operations = [
            ("BM_WriteXlsx", f"XLSX, {ROWS} rows (openpyxl)",
             lambda: df.to_excel(xlsx, sheet_name="Sheet1", index=False, engine="openpyxl")),
            ("BM_WriteXls", f"XLS, {XLS_ROWS} rows (xlwt)",
             lambda: small.to_excel(xls, sheet_name="Sheet1", index=False, engine="xlwt")),
        ]
        print(f"pandas {pd.__version__}, device export {ROWS} rows x {len(df.columns)} columns, "
              f"best of {args.repeat}")
        print(f"{'write':32} {'C++ ms':>9} {'pandas ms':>10} {'ratio':>7}")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            for name, label, fn in operations:
                p = best_of(fn, repeat=args.repeat)
                c = cpp[name]
                print(f"{label:32} {c:9.1f} {p:10.1f} {p / c:6.1f}x", flush=True)
            print(f"{'CSV':32} {'pandas ms':>10} {'C++ 1 thread':>13} {'ratio':>7} {'C++ all':>9} "
                  f"{'threads':>8} {'ratio':>7}")
            for rows in (ROWS, LARGE_ROWS):
                frame = df if rows == ROWS else export(rows, folder)
                # The text alone (to_csv without a file), then the file; the C++ file is flushed
                # to the disk before it replaces the old one, pandas' is not.
                cases = [("BM_CsvText", f"text, {rows} rows", lambda: frame.to_csv(index=False)),
                         ("BM_WriteCsv", f"file, {rows} rows", lambda: frame.to_csv(csv, index=False))]
                for name, label, fn in cases:
                    p = best_of(fn, repeat=args.repeat)
                    one, _ = csv_cpp[(name, rows, 1)]
                    every, threads = csv_cpp[(name, rows, 0)]
                    print(f"{label:32} {p:10.1f} {one:13.1f} {p / one:6.1f}x {every:9.1f} {threads:8d} "
                          f"{p / every:6.1f}x", flush=True)
    pandas_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"peak memory: C++ {cpp_peak:.0f} MB, pandas {pandas_peak:.0f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
