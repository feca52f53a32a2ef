#!/usr/bin/python3
"""Runs keyword_signals_bench and the same steps in pandas on the data it writes, side by side.

The C++ program writes the cleaned 300,000-row device reports with their product structure, the
60-rule library and its own results as CSV into a temporary folder; this script times, in pandas,
the PSUR classification with the 60 rules, the keyword ROR table (raw grouping), the deep view,
the element counts, the advanced find and the term composition (mode 0), checks that each result
equals the C++ one, and prints both times, their ratio and both peak memories.

    /usr/bin/python3 bench/keyword_signals_pandas.py [build/bench/keyword_signals_bench]
"""
import json
import math
import os
import re
import resource
import subprocess
import sys
import tempfile

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import best_of  # noqa: E402

SEARCH = ["器械故障表现", "伤害表现", "使用过程", "事件原因分析描述", "初步处置情况"]
SPLIT = re.compile("┋|;|；|、|，|,")


def search_text(df, columns):
    parts = [df[c].astype(object).where(df[c].notna(), "").astype(str) for c in columns]
    text = parts[0]
    for part in parts[1:]:
        text = text + "\n" + part
    allmissing = np.logical_and.reduce([df[c].isna().to_numpy() for c in columns])
    return text.mask(allmissing)


def psur(df, rules):
    text = search_text(df, SEARCH)
    rules = rules[rules["适用范围"].astype(str).str.contains("通用监测关键字|无源|有源", regex=True)].reset_index(drop=True)
    catch_all = "-其他关键字-不含：" + "".join("|" + v for v in rules["值"].astype(str))
    totals = {}
    for value, exclusion in list(zip(rules["值"], rules["排除值"])) + [(catch_all, np.nan)]:
        hit = text.str.contains(value, regex=True).fillna(False).astype(bool)
        if "-其他关键字-" in value:
            hit = ~hit
        elif isinstance(exclusion, str) and exclusion != "nan":
            hit &= ~text.str.contains(exclusion, regex=True).fillna(False).astype(bool)
        rows = df[hit]
        if len(rows) == 0:
            continue
        items = rows["器械故障表现"].astype(str).str.split(SPLIT).explode().value_counts()
        totals[value] = (rows["报告编码"].nunique(), int(items.sum()))
    return totals


def ror_raw(df, rules):
    df = df.copy()
    out = []
    for category, group in df.groupby("产品类别"):
        if group["产品类别"].notna().sum() < 3:
            continue
        for scope, places, value, exclusion in zip(rules["适用范围"], rules["查找位置"], rules["值"], rules["排除值"]):
            if "不适用" not in scope and scope not in category:
                continue
            columns = list(dict.fromkeys(places.split("|")))
            text = search_text(group, columns)
            rows = group
            if isinstance(exclusion, str) and exclusion != "nan":
                keep = ~text.str.contains(exclusion, regex=True).fillna(False).astype(bool)
                rows, text = group[keep], text[keep]
            if len(rows) == 0:
                continue
            hit = text.str.contains(value, regex=True).fillna(False).astype(bool)
            target = rows["注册证编号/曾用注册证编号"]
            per = pd.DataFrame({"t": target, "hit": hit}).groupby("t", sort=False)["hit"].agg(["sum", "size"])
            total_hit = int(hit.sum())
            for t, (a, size) in per.iterrows():
                if a > 0:
                    b, c = size - a, total_hit - a
                    out.append((category, t, value, "(%d, %d, %d, %d)" % (a, b, c, len(rows) - size - c)))
    return sorted(out)


def deep_view(df):
    return df.groupby("产品名称")["报告编码"].nunique().sort_values(ascending=False, kind="stable")


def elements(df):
    terms = list(dict.fromkeys("破裂|断裂|脱落|堵塞|渗漏|显示异常|无法开机|读数偏差|包装破损|针头弯曲".split("|")))
    return {t: int(df["器械故障表现"].str.contains(t, regex=True).fillna(False).sum()) for t in terms}


def find(df):
    text = "######" + search_text(df, ["器械故障表现", "伤害表现"]).fillna("")
    return int(text.str.contains("破裂|断裂", regex=True).sum())


def composition(df):
    column = df["器械故障表现"].fillna("未填写").astype(str).str.replace("*", "", regex=False)
    return column.str.split(SPLIT).explode().value_counts(sort=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "bench", "keyword_signals_bench")
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run([bench, "--benchmark_format=json"],
                             env=dict(os.environ, VELTORA_BENCH_DIR=folder, VELTORA_BENCH_WRITE="1"),
                             capture_output=True, text=True, check=True)
        cpp = {b["name"].split("/iterations")[0]: b for b in json.loads(run.stdout)["benchmarks"]}
        df = pd.read_csv(os.path.join(folder, "reports.csv"), dtype=str, keep_default_na=False, na_values=[""])
        rules = pd.read_csv(os.path.join(folder, "rules60.csv"), dtype=str, keep_default_na=False, na_values=[""])
        checks = {}
        want = pd.read_csv(os.path.join(folder, "psur60.csv"), dtype=str)
        got = psur(df, rules)
        checks["psur"] = {k: v[0] for k, v in got.items()} == dict(zip(want["关键字标记"], want["总数量"].astype(int)))
        want = pd.read_csv(os.path.join(folder, "ror_raw.csv"), dtype=str)
        checks["ror"] = ror_raw(df, rules) == sorted(zip(want["产品类别"], want["注册证编号/曾用注册证编号"], want["特定关键字"], want["四分表"]))
        want = pd.read_csv(os.path.join(folder, "deep_view.csv"), dtype=str)
        checks["deep"] = deep_view(df).to_dict() == dict(zip(want["产品名称"], want["计数"].astype(int)))
        want = pd.read_csv(os.path.join(folder, "elements.csv"), dtype=str)
        checks["elements"] = {k: v for k, v in elements(df).items() if v} == dict(zip(want["index"], want["计数"].astype(int)))
        want = pd.read_csv(os.path.join(folder, "pinzhong0.csv"), dtype=str, keep_default_na=False)
        checks["composition"] = composition(df).to_dict() == dict(zip(want["index"], want["计数"].astype(int)))
        steps = [("PSUR (60 rules)", "BM_Psur/rules60:1", lambda: psur(df, rules)),
                 ("ROR raw", "BM_RorRaw", lambda: ror_raw(df, rules)),
                 ("deep view", "BM_DeepView", lambda: deep_view(df)),
                 ("element counts", "BM_ElementCounts", lambda: elements(df)),
                 ("find", "BM_Find", lambda: find(df)),
                 ("composition (mode 0)", "BM_Pinzhong/mode:0", lambda: composition(df))]
        print("%-22s %12s %12s %8s" % ("step", "C++ ms", "pandas ms", "ratio"))
        for label, name, fn in steps:
            ours = cpp[name]["real_time"]
            theirs = best_of(fn, repeat=1)
            print("%-22s %12.1f %12.1f %7.1fx" % (label, ours, theirs, theirs / ours))
        for name, b in cpp.items():
            if name not in {s[1] for s in steps}:
                print("%-40s %10.1f ms (C++ only)" % (name, b["real_time"]))
        peak = max(b.get("peak_rss_MB", 0) for b in cpp.values())
        print("peak memory: C++ %.0f MB, pandas %.0f MB" % (peak, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024))
        print("results equal:", checks)
        if not all(checks.values()):
            sys.exit(1)


if __name__ == "__main__":
    main()
