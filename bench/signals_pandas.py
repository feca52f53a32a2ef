#!/usr/bin/python3
"""Runs the table form of bench/signals_bench.cpp in pandas on the same synthetic data and prints
both timings and their ratio. The pandas side does what the signal table from a table does: distinct
report codes per product (a + b), per (SOC, PT) (a + c) and per combination (a), merged into the 2x2
counts; every measure as whole-column numpy arithmetic (digamma and trigamma by the same shifted
asymptotic series, numpy having no special functions); rounding to two decimals; the criteria
filter with Any_signal and the criteria text; the tag column.

It first checks that the engine's signal table equals the pandas one cell by cell (digamma and
trigamma there are Boost.Math's, here the series: the rounded values agree).

Usage: bench/signals_pandas.py [--build-dir build] [--csv FILE] [--repeat 5]
Needs Debian's python3-pandas and a built build/bench/signals_bench (and build/bench/signals_bench_data).
"""
import argparse
import json
import os
import subprocess
import sys

import numpy as np
import pandas as pd

from bench_common import best_of, run_folder

CRITERIA = {
    "ROR": ("ROR_CI_95_low", "ROR_signal", 3, 1, "ROR (a>=3 & ROR_CI_95_low>1)"),
    "PRR": ("PRR_CI_95_low", "PRR_signal", 3, 1, "PRR (a>=3 & PRR_CI_95_low>1)"),
    "BCPNN": ("BCPNN_IC_CI_95_low", "BCPNN_signal", 3, 0, "BCPNN (a>=3 & BCPNN_IC_CI_95_low>0)"),
    "MGPS": ("MGPS_EB05", "MGPS_signal", 2, 2, "MGPS (a>=2 & MGPS_EB05>2)"),
}


def digamma(x):
    x = np.asarray(x, dtype=float).copy()
    s = np.zeros_like(x)
    while True:
        m = x < 8
        if not m.any():
            break
        s[m] -= 1 / x[m]
        x[m] += 1
    f = 1 / x
    f2 = f * f
    return s + np.log(x) - 0.5 * f - f2 * (1 / 12 - f2 * (1 / 120 - f2 * (1 / 252 - f2 * (1 / 240))))


def trigamma(x):
    x = np.asarray(x, dtype=float).copy()
    s = np.zeros_like(x)
    while True:
        m = x < 8
        if not m.any():
            break
        s[m] += 1 / (x[m] * x[m])
        x[m] += 1
    f = 1 / x
    f2 = f * f
    return s + f + 0.5 * f * f + f * f2 * (1 / 6 - f2 * (1 / 30 - f2 * (1 / 42 - f2 * (1 / 30))))


def measures(df):
    df = df.copy()
    a, b, c, d = (df[k].astype(float) for k in "abcd")
    with np.errstate(all="ignore"):
        df["N"] = a + b + c + d
        n = df["N"]
        df["ROR"] = (a * d) / (b * c)
        df["ROR_se"] = np.sqrt(1 / a + 1 / b + 1 / c + 1 / d)
        df["ROR_CI_95_low"] = np.exp(np.log(df["ROR"]) - 1.96 * df["ROR_se"])
        df["ROR_CI_95_high"] = np.exp(np.log(df["ROR"]) + 1.96 * df["ROR_se"])
        df["ROR_signal"] = (a >= 3) & (df["ROR_CI_95_low"] > 1)
        df["PRR"] = (a / (a + b)) / (c / (c + d))
        df["PRR_se"] = np.sqrt(1 / a - 1 / (a + b) + 1 / c - 1 / (c + d))
        df["PRR_CI_95_low"] = np.exp(np.log(df["PRR"]) - 1.96 * df["PRR_se"])
        df["PRR_CI_95_high"] = np.exp(np.log(df["PRR"]) + 1.96 * df["PRR_se"])
        df["PRR_signal"] = (a >= 3) & (df["PRR_CI_95_low"] > 1)
        df["MHRA_PRR"] = df["PRR"]
        df["MHRA_chisq"] = n * (a * d - b * c) ** 2 / ((a + b) * (c + d) * (a + c) * (b + d))
        df["MHRA_signal"] = (a >= 3) & (df["MHRA_PRR"] >= 2) & (df["MHRA_chisq"] >= 4)
        C, Cx, Cy, Cxy = n, a + b, a + c, a
        g = (C + 2) * (C + 2) / ((Cx + 1) * (Cy + 1))
        df["BCPNN_EIC"] = np.log2((Cxy + 1) * (C + 2) * (C + 2) / ((Cx + 1) * (Cy + 1) * (C + g)))
        t1 = (C - Cxy + g - 1) / ((Cxy + 1) * (1 + C + g))
        t2 = (C - Cx + 2 - 1) / ((Cx + 1) * (1 + C + 2))
        t3 = (C - Cy + 2 - 1) / ((Cy + 1) * (1 + C + 2))
        df["BCPNN_VIC"] = (t1 + t2 + t3) / (np.log(2) ** 2)
        df["BCPNN_IC"] = df["BCPNN_EIC"]
        df["BCPNN_IC_CI_95_low"] = df["BCPNN_EIC"] - 2 * np.sqrt(df["BCPNN_VIC"])
        df["BCPNN_IC_CI_95_high"] = df["BCPNN_EIC"] + 2 * np.sqrt(df["BCPNN_VIC"])
        df["BCPNN_signal"] = (a >= 3) & (df["BCPNN_IC_CI_95_low"] > 0)
        df["MGPS_E"] = (a + b) * (a + c) / n
        fitted = df["MGPS_E"] > 0
        ratios = a[fitted] / df["MGPS_E"][fitted]
        m, v = ratios.mean(), ratios.var(ddof=0)
        if len(ratios) > 1 and v > 0 and m > 0:
            beta = m / v
            alpha = m * beta
        else:
            alpha = beta = 1.0
        df["MGPS_alpha_post"] = alpha + a
        df["MGPS_beta_post"] = beta + df["MGPS_E"]
        psi = digamma(df["MGPS_alpha_post"])
        df["MGPS_EBGM"] = np.exp(psi - np.log(df["MGPS_beta_post"]))
        df["MGPS_log_mean"] = psi - np.log(df["MGPS_beta_post"])
        df["MGPS_log_var"] = trigamma(df["MGPS_alpha_post"])
        df["MGPS_EB05"] = np.exp(df["MGPS_log_mean"] - 1.645 * np.sqrt(df["MGPS_log_var"]))
        df["MGPS_EB95"] = np.exp(df["MGPS_log_mean"] + 1.645 * np.sqrt(df["MGPS_log_var"]))
        df["MGPS_signal"] = (a >= 2) & (df["MGPS_EB05"] > 2)
    return df.drop(columns=["N"]).round(2)


def signal_table(dfs, criteria):
    target, event, extra, code = "产品名称", "PT", "SOC", "报告编码"
    df = dfs.copy()
    ab = df.groupby(target)[code].nunique().reset_index(name="a_plus_b")
    ab["abcd"] = df[code].nunique()
    ac = df.groupby([extra, event])[code].nunique().reset_index(name="a_plus_c")
    counts = df.groupby([target, extra, event])[code].nunique().reset_index(name="a")
    counts = counts.merge(ab, on=target, how="left").merge(ac, on=[extra, event], how="left")
    counts["b"] = counts["a_plus_b"] - counts["a"]
    counts["c"] = counts["a_plus_c"] - counts["a"]
    counts["d"] = counts["abcd"] - counts["a"] - counts["b"] - counts["c"]
    counts = counts.drop(columns=["a_plus_b", "a_plus_c", "abcd"])
    result = measures(counts)
    chosen = [CRITERIA[n] for n in criteria if n in CRITERIA]
    if chosen:
        result["Any_signal"] = result[[f for _, f, _, _, _ in chosen]].all(axis=1)
        keep = np.ones(len(result), dtype=bool)
        for measure, _, min_a, threshold, _ in chosen:
            keep &= (result["a"] >= min_a) & (result[measure] > threshold)
        result = result[keep].sort_values("Any_signal", ascending=False, kind="stable")
        result["信号判断标准"] = " & ".join(t for _, _, _, _, t in chosen)
    result["报表类型"] = "{'grouped':" + str([target, event, extra]) + "}"
    return result


FUNCTIONS = {
    "BM_SignalTableFromTable/0/real_time": ("signal table, no criteria", lambda df: signal_table(df, [])),
    "BM_SignalTableFromTable/1/real_time":
        ("signal table, four criteria", lambda df: signal_table(df, ["ROR", "PRR", "BCPNN", "MGPS"])),
}


def compare(ours, engine_csv):
    """Cells of the pandas signal table (no criteria) that differ from the engine's, tag aside."""
    engine = pd.read_csv(engine_csv, dtype={"产品名称": str, "SOC": str, "PT": str}, keep_default_na=False,
                         na_values=["nan"], float_precision="round_trip")
    ours = ours.reset_index(drop=True)
    assert list(engine.columns) == list(ours.columns) and len(engine) == len(ours)
    differing = 0
    for column in ours.columns:
        if column == "报表类型":
            continue
        a, b = ours[column], engine[column]
        if a.dtype == bool:
            differing += int((a != b.astype(bool)).sum())
        elif a.dtype == object:
            differing += int((a.astype(str) != b.astype(str)).sum())
        else:
            a, b = a.astype(float), b.astype(float)
            differing += int((~((a == b) | (a.isna() & b.isna()))).sum())
    return differing


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--csv", help="the generated table (kept); one in a fresh temporary folder by default")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    args.csv = args.csv or os.path.join(run_folder(), "signals_bench.csv")

    engine_csv = args.csv + ".signals.csv"
    subprocess.run([os.path.join(args.build_dir, "bench", "signals_bench_data"), args.csv, engine_csv], check=True)
    # Best of the repetitions on both sides (each C++ repetition is itself a mean over iterations).
    out = subprocess.run([os.path.join(args.build_dir, "bench", "signals_bench"), "--benchmark_format=json",
                          f"--benchmark_repetitions={args.repeat}"],
                         check=True, capture_output=True, text=True).stdout
    cpp = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        name = b.get("run_name", b["name"])
        cpp[name] = min(cpp.get(name, float("inf")), b["real_time"] * scale)

    df = pd.read_csv(args.csv, dtype=str, keep_default_na=False, na_values=[""])
    assert len(df) == 300000, df.shape
    full = signal_table(df, [])
    differing = compare(full, engine_csv)

    print(f"pandas {pd.__version__}, {len(df)} rows, {len(full)} pairs, best of {args.repeat}")
    print(f"engine's signal table against pandas': {differing} differing cells")
    print(f"{'operation':34} {'C++ ms':>9} {'pandas ms':>10} {'ratio':>7}")
    for name, (label, fn) in FUNCTIONS.items():
        p = best_of(fn, df, repeat=args.repeat)
        c = cpp[name]
        print(f"{label:34} {c:9.1f} {p:10.1f} {p / c:6.1f}x")
    for name in cpp:
        if name.startswith("BM_SignalTableFromDatabase"):
            label = "database, " + ("every product" if name.endswith("/0/real_time") else "one product")
            print(f"{label:34} {cpp[name]:9.1f} {'-':>10} {'-':>7}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
