#!/usr/bin/python3
"""Runs the pivot benchmarks of bench/pivot_bench.cpp in pandas on the same synthetic data and prints
both timings and their ratio. The pandas side does what the workbench pivot does: pivot_table with
合计 margins, column names joined from value and label, the multi-value count mapping per group and
the composition ratio, the tag column.

Usage: bench/pivot_pandas.py [--build-dir build] [--csv FILE] [--repeat 5]
Needs Debian's python3-pandas and a built build/bench/pivot_bench (and table_bench_data).
"""
import argparse
import json
import os
import re
import subprocess
import sys

import pandas as pd

from bench_common import best_of, run_folder


def value_counts(series, mode):
    counts = series.value_counts()
    if mode == "":
        return dict(counts)
    out = {}
    for value, n in counts.items():
        for part in re.split(mode, value):
            part = part.strip()
            if part:
                out[part] = out.get(part, 0) + n
    return out


def standard_pivot(df, multi=None, ratio=None):
    table = df.pivot_table(index=["产品名称"], columns=["年份"], values=["报告编码"],
                           aggfunc={"报告编码": "nunique"}, margins=True, margins_name="合计")
    table.columns = ["".join(str(p) for p in col).strip() for col in table.columns]
    table = table.reset_index()
    if multi:
        column, mode = multi
        kept = df[df["产品名称"].notna() & df[column].notna()]
        counts = kept.groupby("产品名称")[column].agg(lambda s: value_counts(s, mode))
        counts["合计"] = value_counts(kept[column], mode)
        table = table.merge(counts.reset_index(), on="产品名称", how="left")
        table[column] = table[column].map(
            lambda m: "、".join(f"{k}（{v}）" for k, v in m.items()) if isinstance(m, dict) else m)
    if ratio:
        table["构成比"] = (table[ratio] / table[ratio].iloc[-1] * 100).round(2)
        table = table.sort_values("构成比", ascending=False, kind="stable")
    table["报表类型"] = "{'grouped':" + str(["产品名称"]) + "}"
    return table


FUNCTIONS = {
    "BM_StandardPivotUniqueCodesByProductAndYear":
        ("pivot nunique product x year, totals", lambda df: standard_pivot(df)),
    "BM_StandardPivotWithMultiValueAndRatio":
        ("... + multi-value count + ratio",
         lambda df: standard_pivot(df, ("伤害表现", ";"), "报告编码合计")),
}


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--csv", help="the generated table (kept); one in a fresh temporary folder by default")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    args.csv = args.csv or os.path.join(run_folder(), "table_bench.csv")

    bench_dir = os.path.join(args.build_dir, "bench")
    if not os.path.exists(args.csv):
        subprocess.run([os.path.join(bench_dir, "table_bench_data"), args.csv], check=True)

    out = subprocess.run([os.path.join(bench_dir, "pivot_bench"), "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    cpp = {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        cpp[b["name"]] = b["real_time"] * scale

    df = pd.read_csv(args.csv, dtype=str, keep_default_na=False, na_values=[""])
    assert len(df) == 300000, df.shape
    piv = standard_pivot(df)
    kept = df.dropna(subset=["产品名称", "年份", "报告编码"])
    assert piv.iloc[-1]["产品名称"] == "合计"
    assert piv.iloc[-1]["报告编码合计"] == kept["报告编码"].nunique()

    print(f"pandas {pd.__version__}, {len(df)} rows, best of {args.repeat}")
    print(f"{'operation':42} {'C++ ms':>9} {'pandas ms':>10} {'ratio':>7}")
    for name, (label, fn) in FUNCTIONS.items():
        p = best_of(fn, df, repeat=args.repeat)
        c = cpp[name]
        print(f"{label:42} {c:9.1f} {p:10.1f} {p / c:6.1f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
