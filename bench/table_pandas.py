#!/usr/bin/python3
"""Runs the four table benchmarks in pandas on the same synthetic data as bench/table_bench.cpp and
prints both timings, their ratio and the peak memory of each process; then whole-row
de-duplication of generated device exports (bench/table_dedupe_bench.cpp) against pandas
drop_duplicates, with the number of threads the C++ side used.

Usage: bench/table_pandas.py [--build-dir build] [--csv FILE] [--repeat 5]
                             [--dedupe-rows 100000 300000]
Needs Debian's python3-pandas (scripts/install-deps --bench) and a built build/bench/table_bench,
build/bench/table_dedupe_bench and build/bench/export_data.
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile

import pandas as pd

from bench_common import best_of, run_folder

OPERATIONS = [
    ("BM_UniqueCodesPerProduct", "unique report codes per product"),
    ("BM_PivotUniqueCodesByProductAndYear", "pivot nunique product x year, margins"),
    ("BM_SplitToRowsAndValueCounts", "split to rows + value counts"),
    ("BM_StableTwoKeySort", "stable two-key sort"),
]


def unique_codes_per_product(df):
    return df.groupby("产品名称")["报告编码"].nunique()


def pivot_codes_by_product_and_year(df):
    return df.pivot_table(index="产品名称", columns="年份", values="报告编码", aggfunc="nunique",
                          margins=True, margins_name="合计")


def split_and_count(df):
    d = df.reset_index(drop=True)
    d["伤害表现"] = d["伤害表现"].str.split(";")
    d = d.explode("伤害表现")
    d = d[d["伤害表现"].notna()]
    d["groupby_column_0"] = d.index
    d = d.reset_index(drop=True)
    return d["伤害表现"].value_counts()


def sort_two_keys(df):
    return df.sort_values(["产品名称", "报告日期"], kind="stable")


FUNCTIONS = {
    "BM_UniqueCodesPerProduct": unique_codes_per_product,
    "BM_PivotUniqueCodesByProductAndYear": pivot_codes_by_product_and_year,
    "BM_SplitToRowsAndValueCounts": split_and_count,
    "BM_StableTwoKeySort": sort_two_keys,
}


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--csv", help="the generated table (kept); one in a fresh temporary folder by default")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--dedupe-rows", type=int, nargs="*", default=[100000, 300000])
    args = parser.parse_args()
    args.csv = args.csv or os.path.join(run_folder(), "table_bench.csv")

    bench_dir = os.path.join(args.build_dir, "bench")
    if not os.path.exists(args.csv):
        subprocess.run([os.path.join(bench_dir, "table_bench_data"), args.csv], check=True)

    # The C++ side first, in its own process.
    out = subprocess.run([os.path.join(bench_dir, "table_bench"), "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    cpp = {}
    cpp_peak = 0.0
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        cpp[b["name"]] = b["real_time"] * scale
        cpp_peak = max(cpp_peak, b.get("peak_rss_MB", 0.0))

    df = pd.read_csv(args.csv, dtype=str)
    assert len(df) == 300000 and len(df.columns) == 40, df.shape
    # The same result checks as the C++ side, cheaply.
    assert unique_codes_per_product(df).index.is_monotonic_increasing
    piv = pivot_codes_by_product_and_year(df)
    assert piv.loc["合计", "合计"] == df["报告编码"].nunique()

    print(f"pandas {pd.__version__}, {len(df)} rows x {len(df.columns)} columns, best of {args.repeat}")
    print(f"{'operation':42} {'C++ ms':>9} {'pandas ms':>10} {'ratio':>7}")
    for name, label in OPERATIONS:
        p = best_of(FUNCTIONS[name], df, repeat=args.repeat)
        c = cpp[name]
        print(f"{label:42} {c:9.1f} {p:10.1f} {p / c:6.1f}x")
    pandas_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"peak memory: C++ {cpp_peak:.0f} MB, pandas {pandas_peak:.0f} MB")
    if args.dedupe_rows:
        dedupe(bench_dir, args.dedupe_rows, args.repeat)
    return 0


SEED = "20261217"


def export_with_repeats(bench_dir, rows, folder):
    """The generated device export with every seventh row replaced by the row three above it, as
    table_dedupe_bench.cpp builds it."""
    source = os.path.join(folder, f"device_{rows}.csv")
    subprocess.run([os.path.join(bench_dir, "export_data"), "national", str(rows), SEED, source], check=True)
    df = pd.read_csv(source, dtype={"报告编码": str, "报告编码.1": str})
    for column in df.columns:
        if "日期" in column:
            df[column] = pd.to_datetime(df[column])
    order = [i - 3 if i % 7 == 6 else i for i in range(rows)]
    return df.iloc[order]


def dedupe(bench_dir, rows_list, repeat):
    out = subprocess.run([os.path.join(bench_dir, "table_dedupe_bench"), "--benchmark_format=json",
                          "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    cpp = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        rows, threads = b["run_name"].split("/")[1:3]
        cpp[(int(rows), int(threads))] = (b["real_time"] * scale, int(b["pool_threads"]), int(b["columns"]))
    print()
    print(f"whole-row de-duplication, generated device export (every 7th row a repeat), best of {repeat}")
    print(f"{'rows':>8} {'columns':>8} {'pandas ms':>10} {'C++ 1 thread':>13} {'ratio':>7} {'C++ all':>9} "
          f"{'threads':>8} {'ratio':>7}")
    with tempfile.TemporaryDirectory() as folder:
        for rows in rows_list:
            df = export_with_repeats(bench_dir, rows, folder)
            kept = len(df.drop_duplicates())
            assert kept == rows - (rows + 1) // 7, kept
            p = best_of(lambda: df.drop_duplicates(), repeat=repeat)
            one, _, columns = cpp[(rows, 1)]
            every, threads, _ = cpp[(rows, 0)]
            assert columns == len(df.columns), (columns, df.shape)
            print(f"{rows:8d} {columns:8d} {p:10.1f} {one:13.1f} {p / one:6.1f}x {every:9.1f} {threads:8d} "
                  f"{p / every:6.1f}x", flush=True)


if __name__ == "__main__":
    sys.exit(main())
