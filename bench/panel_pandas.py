#!/usr/bin/python3
"""Runs the visualization-panel benchmarks of bench/panel_bench.cpp in pandas on the same generated
prepared device table and prints both timings, their ratio and both peak memories. The pandas side
does what the panel does after filling "-未填写-": distinct report codes per group (largest first,
ties in ascending order) with the whole table's count, per pivot value for the whole table and for
the largest group, and per month and per day over the zero-filled range of periods.

Usage: bench/panel_pandas.py [--build-dir build] [--csv FILE] [--repeat 5]
Needs Debian's python3-pandas and a built build/bench/panel_bench (and panel_bench_data).
"""
import argparse
import json
import os
import resource
import subprocess
import sys

import pandas as pd

from bench_common import best_of, run_folder

GROUP, PIVOT, TIME, CODE = "-注册证备案证", "器械故障表现", "事件发生日期", "报告编码"


def counts(df, column):
    out = df.groupby(column)[CODE].nunique().reset_index()
    out.columns = [column, "报告数量"]
    return out.sort_values("报告数量", ascending=False, kind="stable")


def group_counts(df):
    return counts(df, GROUP), df[CODE].nunique()


def largest_group_pivot(df, group):
    return counts(df[df[GROUP] == group].copy(), PIVOT)


def trend(df, freq):
    dates = pd.to_datetime(df[TIME].astype(str), errors="coerce")
    valid = df[dates.notna()].copy()
    valid["_datetime_"] = dates[dates.notna()]
    per = valid.groupby(valid["_datetime_"].dt.to_period(freq))[CODE].nunique()
    full = pd.period_range(per.index.min(), per.index.max(), freq=freq)
    return per.reindex(full, fill_value=0), len(valid)


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--csv", help="the generated table (kept); one in a fresh temporary folder by default")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    args.csv = args.csv or os.path.join(run_folder(), "panel_bench.csv")

    bench_dir = os.path.join(args.build_dir, "bench")
    if not os.path.exists(args.csv):
        subprocess.run([os.path.join(bench_dir, "panel_bench_data"), args.csv], check=True)
    out = subprocess.run([os.path.join(bench_dir, "panel_bench"), "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    cpp, cpp_peak = {}, 0.0
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        cpp[b["name"]] = b["real_time"] * scale
        cpp_peak = max(cpp_peak, b.get("peak_rss_MB", 0.0))

    df = pd.read_csv(args.csv, dtype=str, keep_default_na=False, na_values=[""])
    assert len(df) == 300000, df.shape
    for column in (CODE, PIVOT, TIME, GROUP):
        df[column] = df[column].fillna("-未填写-")
    groups, total = group_counts(df)
    largest = groups.iloc[0][GROUP]
    assert total == df[CODE].nunique()
    months, valid = trend(df, "M")
    assert months.sum() >= 1 and valid <= len(df)

    functions = {
        "BM_GroupCounts": ("group counts by -注册证备案证 + (全部)", lambda: group_counts(df)),
        "BM_PivotCountsAll": ("pivot counts by 器械故障表现, (全部)", lambda: counts(df, PIVOT)),
        "BM_PivotCountsLargestGroup": ("pivot counts, largest group", lambda: largest_group_pivot(df, largest)),
        "BM_TrendByMonth": ("trend by month of 事件发生日期", lambda: trend(df, "M")),
        "BM_TrendByDay": ("trend by day of 事件发生日期", lambda: trend(df, "D")),
    }
    print(f"pandas {pd.__version__}, {len(df)} rows, best of {args.repeat}")
    print(f"{'operation':40} {'C++ ms':>9} {'pandas ms':>10} {'ratio':>7}")
    for name, (label, fn) in functions.items():
        p = best_of(fn, repeat=args.repeat)
        c = cpp[name]
        print(f"{label:40} {c:9.1f} {p:10.1f} {p / c:6.1f}x")
    pandas_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"peak memory: C++ {cpp_peak:.0f} MB, pandas {pandas_peak:.0f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
