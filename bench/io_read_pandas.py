#!/usr/bin/python3
"""Reads the generated device exports of bench/io_read_bench.cpp with pandas and prints the C++
reading time, the inflate floor (XLSX: the sheet inflated by zlib alone; the reader's own inflate,
ISA-L when built with it, beside it), the pandas time, their ratios and the peak memory of each
side: XLSX of 100,000 and 300,000 rows (openpyxl), XLS of 65,535 rows (xlrd), CSV of 100,000 and
300,000 rows.
Every measurement runs in a process of its own, so the peak memory is that of the one read.

pandas 1.5 asks for xlrd 2.0.1 or newer for .xls; when the installed xlrd is older (Debian ships
1.2), the XLS line times xlrd itself building the same DataFrame and says so.

Usage: bench/io_read_pandas.py [--build-dir build] [--xlsx-rows 100000 300000] [--xls-rows 65535]
                               [--csv-rows 100000 300000]
Needs Debian's python3-pandas, python3-openpyxl and python3-xlrd and a built build/bench/io_read_bench.
"""
import argparse
import json
import os
import subprocess
import sys

# Report codes are read as text on both sides; the device export repeats 报告编码.
PANDAS_READ = r"""
import resource, sys, time
import pandas as pd
path, rows, how = sys.argv[1], int(sys.argv[2]), sys.argv[3]
codes = {"报告编码": str, "报告编码.1": str}
start = time.perf_counter()
if how == "csv":
    df = pd.read_csv(path, dtype=codes)
elif how == "xlrd":
    # pandas' own conversion of an xlrd sheet is what read_excel(engine="xlrd") does; with an xlrd
    # it refuses, the sheet is read by xlrd and the frame built from its rows.
    import xlrd
    book = xlrd.open_workbook(path, on_demand=True)
    sheet = book.sheet_by_index(0)
    data = []
    for r in range(sheet.nrows):
        row = []
        for cell in sheet.row(r):
            if cell.ctype == xlrd.XL_CELL_DATE:
                row.append(xlrd.xldate.xldate_as_datetime(cell.value, book.datemode))
            elif cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                row.append(None)
            elif cell.ctype == xlrd.XL_CELL_NUMBER and cell.value == int(cell.value):
                row.append(int(cell.value))  # as pandas converts whole numbers
            elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                row.append(bool(cell.value))
            else:
                row.append(cell.value)
        data.append(row)
    from pandas.io.parsers import TextParser
    df = TextParser(data, header=0, dtype=codes).read()
else:
    df = pd.read_excel(path, dtype=codes, engine=None if how == "excel" else how)
seconds = time.perf_counter() - start
assert df.shape[0] == rows, df.shape
print(seconds * 1000.0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0, pd.__version__)
"""

THREADS = set()  # the threads the C++ reads ran on


def cpp_bench(binary, name, rows):
    out = subprocess.run([binary, f"--benchmark_filter=^{name}/{rows}/", "--benchmark_format=json",
                          "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
            if "pool_threads" in b:
                THREADS.add(int(b["pool_threads"]))
            return b["real_time"] * scale, b["peak_MB"]
    raise RuntimeError(f"no result for {name}/{rows}")


def pandas_read(path, rows, how):
    result = subprocess.run([sys.executable, "-c", PANDAS_READ, path, str(rows), how],
                            capture_output=True, text=True)
    if result.returncode != 0:
        return None, result.stderr.strip().splitlines()[-1] if result.stderr.strip() else "failed"
    out = result.stdout.split()
    return (float(out[0]), float(out[1]), out[2]), None


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--xlsx-rows", type=int, nargs="*", default=[100000, 300000])
    parser.add_argument("--xls-rows", type=int, nargs="*", default=[65535])
    parser.add_argument("--csv-rows", type=int, nargs="*", default=[100000, 300000])
    args = parser.parse_args()
    binary = os.path.join(args.build_dir, "bench", "io_read_bench")

    def path_of(rows, fmt):
        return subprocess.run([binary, "--write", str(rows), fmt], check=True, capture_output=True,
                              text=True).stdout.strip()

    print(f"{'file':>12} {'C++ ms':>8} {'zlib ms':>10} {'C++/zlib':>11} {'pandas ms':>10} "
          f"{'pandas/C++':>10} {'C++ peak MB':>11} {'pandas peak MB':>14}  pandas reader")
    version = "?"

    def line(label, read_ms, read_peak, inflate_ms, result, error, reader):
        nonlocal version
        inflate = f"{inflate_ms:10.0f} {read_ms / inflate_ms:10.1f}x" if inflate_ms else f"{'-':>10} {'-':>11}"
        if result is None:
            print(f"{label:>12} {read_ms:8.0f} {inflate}   (pandas failed: {error})", flush=True)
            return False
        pandas_ms, pandas_peak, version = result
        print(f"{label:>12} {read_ms:8.0f} {inflate} {pandas_ms:10.0f} {pandas_ms / read_ms:9.1f}x "
              f"{read_peak:11.0f} {pandas_peak:14.0f}  {reader}", flush=True)
        return True

    for rows in args.xlsx_rows:
        path = path_of(rows, "xlsx")
        read_ms, read_peak = cpp_bench(binary, "BM_ReadXlsx", rows)
        inflate_ms, _ = cpp_bench(binary, "BM_InflateXlsxSheetZlib", rows)
        own_ms, _ = cpp_bench(binary, "BM_InflateXlsxSheet", rows)
        result, error = pandas_read(path, rows, "openpyxl")
        line(f"XLSX {rows}", read_ms, read_peak, inflate_ms, result, error, "read_excel (openpyxl)")
        print(f"{'':>12} the reader's own inflate: {own_ms:.0f} ms (zlib alone / reader's inflate: "
              f"{inflate_ms / own_ms:.1f}x)", flush=True)
    for rows in args.xls_rows:
        path = path_of(rows, "xls")
        read_ms, read_peak = cpp_bench(binary, "BM_ReadXls", rows)
        # read_excel first; when pandas refuses the installed xlrd, xlrd itself.
        result, error = pandas_read(path, rows, "excel")
        reader = "read_excel (xlrd)"
        if result is None:
            print(f"{'':>12} (pandas read_excel cannot read .xls here: {error})")
            result, error = pandas_read(path, rows, "xlrd")
            reader = "xlrd directly + pandas TextParser"
        line(f"XLS {rows}", read_ms, read_peak, None, result, error, reader)
    for rows in args.csv_rows:
        path = path_of(rows, "csv")
        read_ms, read_peak = cpp_bench(binary, "BM_ReadCsv", rows)
        result, error = pandas_read(path, rows, "csv")
        line(f"CSV {rows}", read_ms, read_peak, None, result, error, "read_csv")
    threads = ", ".join(str(t) for t in sorted(THREADS)) or "?"
    print(f"(pandas {version}; C++ times are medians of 3 runs on {threads} threads of {os.cpu_count()} "
          f"hardware threads, pandas one run; generated device exports of 61 columns)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
