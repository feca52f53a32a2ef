#!/usr/bin/python3
"""Writes the same generated device export as bench/io_write_bench.cpp with pandas and prints both
timings, their ratio and the peak memory of each process: 100,000 rows to XLSX (openpyxl), 65,535
rows to XLS (xlwt, the most an XLS sheet holds under its header row), and 100,000 and 300,000 rows
to CSV (the text alone and the file), against the C++ writer on one thread and on all of the
machine's threads. Then the table brenvo's report viewer exports (the prepared national device
export, 100,000 rows) to XLSX with Python's xlsxwriter in its constant_memory mode, row by row with
the same cell types and date formats, against the C++ writer on one, two and all threads.

Usage: bench/io_write_pandas.py [--build-dir build] [--repeat 1]
Needs Debian's python3-pandas, python3-openpyxl, python3-xlwt and python3-xlsxwriter
(scripts/install-deps --bench) and a built build/bench/io_write_bench and build/bench/export_data.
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
import xlsxwriter

from bench_common import best_of

ROWS = 100000
LARGE_ROWS = 300000
XLS_ROWS = 65535
SEED = "20261217"


def viewer_xlsxwriter(folder, bench_dir, viewer_cpp, repeat):
    """The viewer's table through xlsxwriter's constant_memory mode, as its export writes it: report
    codes and details as text, dates with "yyyy-mm-dd" (a column of midnights) or
    "yyyy-mm-dd hh:mm:ss", numbers as numbers, missing cells left empty."""
    source = os.path.join(folder, f"prepared_{ROWS}.csv")
    subprocess.run([os.path.join(bench_dir, "export_data"), "prepared", str(ROWS), SEED, source], check=True)
    texts = {"报告编码": str, "详细描述T": str}
    frame = pd.read_csv(source, dtype=texts, keep_default_na=False, na_values=[""])
    columns, kinds = [], []
    for name in frame.columns:
        series = frame[name]
        if "日期" in name:
            series = pd.to_datetime(series)
            midnight = bool((series.dropna().dt.normalize() == series.dropna()).all())
            columns.append([None if pd.isna(v) else v.to_pydatetime() for v in series])
            kinds.append("date" if midnight else "datetime")
        else:
            columns.append([None if isinstance(v, float) and v != v else v for v in series.tolist()])
            kinds.append("text" if name in texts else "value")
    rows = list(zip(*columns))
    names = list(frame.columns)
    assert len(rows) == ROWS and len(names) == viewer_cpp[0][2], (len(rows), len(names), viewer_cpp[0][2])
    out = os.path.join(folder, "viewer.xlsx")

    def write():
        book = xlsxwriter.Workbook(out, {"constant_memory": True})
        sheet = book.add_worksheet("字典数据")
        formats = {"date": book.add_format({"num_format": "yyyy-mm-dd"}),
                   "datetime": book.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})}
        sheet.write_row(0, 0, names)
        for r, row in enumerate(rows, 1):
            for c, value in enumerate(row):
                if value is None:
                    continue
                kind = kinds[c]
                if kind == "text":
                    sheet.write_string(r, c, str(value))
                elif kind in formats:
                    sheet.write_datetime(r, c, value, formats[kind])
                else:
                    sheet.write(r, c, value)
        book.close()

    p = best_of(write, repeat=repeat)
    print(f"viewer table to XLSX, {ROWS} rows x {len(names)} columns: xlsxwriter constant_memory {p:.1f} ms "
          f"({os.path.getsize(out) / 1e6:.1f} MB)")
    print(f"{'C++ threads':>12} {'C++ ms':>9} {'ratio':>7}")
    for asked in sorted(viewer_cpp, key=lambda t: (t == 0, t)):
        c, used, _ = viewer_cpp[asked]
        print(f"{used:12d} {c:9.1f} {p / c:6.1f}x", flush=True)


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
    viewer_cpp = {}  # threads asked -> (ms, threads used, columns)
    cpp_peak = 0.0
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        parts = b["name"].split("/")
        if parts[0] == "BM_WriteViewerXlsx":
            viewer_cpp[int(parts[1])] = (b["real_time"] * scale, int(b["pool_threads"]), int(b["columns"]))
        elif parts[0] in ("BM_WriteCsv", "BM_CsvText"):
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
        viewer_xlsxwriter(folder, bench_dir, viewer_cpp, args.repeat)
    pandas_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"peak memory: C++ {cpp_peak:.0f} MB, pandas {pandas_peak:.0f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
