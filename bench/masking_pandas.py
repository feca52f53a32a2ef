#!/usr/bin/python3
"""Runs the computations of bench/masking_bench.cpp in pandas on the same generated device exports
and prints both timings, their ratio and the peak memory of each side.

pandas side, as the tool did it: the one-click masking (45 columns, name removal with re.sub over
every text cell, the related-value replacement row by row with df.at, uuid4 pseudonyms per distinct
value, to_excel and json.dump), the advanced filter (str.contains, to_numeric, to_datetime, masks
combined with &) and the key-column merge (astype(str) keys, isin check, merge how="left").

The row-by-row replacement takes minutes on 100,000 rows in pandas; --masking-rows runs it on fewer
rows and scales the time linearly (the work is linear in rows), which the output says.

Usage: bench/masking_pandas.py [--build-dir build] [--masking-rows 100000] [--repeat 3]
Needs Debian's python3-pandas and python3-openpyxl, and a built build/bench/masking_bench and
build/bench/export_data.
"""
import argparse
import json
import os
import re
import resource
import subprocess
import sys
import tempfile
import uuid

import pandas as pd

from bench_common import best_of

SEED = "20261217"
REQUIRED = ["报告编码", "报告日期", "单位名称", "产品名称", "注册证编号/曾用注册证编号", "型号", "规格", "产品批号", "产品编号",
            "生产日期", "有效期至", "上市许可持有人名称", "事件发生日期", "发现或获知日期", "伤害", "伤害表现", "年龄", "年龄类型",
            "性别", "器械故障表现", "预期治疗疾病或作用", "器械使用日期", "使用场所", "场所名称", "使用过程", "合并用药/械情况说明",
            "事件原因分析", "事件原因分析描述", "初步处置情况", "经营企业使用单位报告状态", "报告类型", "是否开展了调查", "调查情况",
            "关联性评价", "事件原因分析.1", "是否需要开展产品风险评价", "计划提交时间", "是否已采取控制措施", "具体控制措施",
            "未采取控制措施原因", "是否为错报误报报告", "错报误报说明", "是否合并报告", "合并报告编码", "持有人报告状态"]
SENSITIVE = ["单位名称", "注册证编号/曾用注册证编号", "型号", "规格", "产品批号", "产品编号", "上市许可持有人名称", "场所名称"]
SURNAMES = "王|李|张|刘|陈|杨|赵|吴|徐|孙|胡|朱|林|何|郭|罗|梁|宋|郑|谢|韩|唐|冯|董|萧|曹|袁|邓|许|傅|沈|曾|彭|吕|卢|蒋|蔡|贾|丁|魏|薛|叶|阎"
KEYWORDS = "患者|病人|医生|护士|护工|护士长|护长|主任|主治医生|医师"


def mask_device(df, folder):
    df = df[REQUIRED].copy()
    pattern = re.compile(f"({KEYWORDS})\\s*([{SURNAMES}][\\u4e00-\\u9fa5]{{0,2}})|([{SURNAMES}][\\u4e00-\\u9fa5]{{0,2}})\\s*({KEYWORDS})")

    def remove_names(text):
        if isinstance(text, str):
            return pattern.sub(lambda m: (m.group(1) or "") + "XXX" + (m.group(4) or ""), text)
        return text

    for column in df.columns:
        df[column] = df[column].apply(remove_names)
    df = df.copy()
    for column in SENSITIVE:
        for idx in df.index:
            value = df.at[idx, column]
            if pd.notna(value) and str(value) != "":
                text = str(value)
                for other in df.columns:
                    if other != column and pd.notna(df.at[idx, other]):
                        df.at[idx, other] = str(df.at[idx, other]).replace(text, "XXX")
    keys = {}
    for column in SENSITIVE:
        values = df[column].dropna().unique()
        mapping = {str(v): str(uuid.uuid4()) for v in values}
        keys[column] = mapping
        df[column] = df[column].map(lambda v: mapping.get(str(v)) if pd.notna(v) else v)
    path = os.path.join(folder, "masked.xlsx")
    df.to_excel(path, index=False)
    with open(os.path.join(folder, "masked_recovery.json"), "w", encoding="utf-8") as out:
        json.dump(keys, out, ensure_ascii=False, indent=4)
    return df


def advanced_filter(df):
    mask = pd.Series(True, index=df.index)
    mask &= df["产品名称"].astype(str).str.contains("输液|注射", regex=True)
    mask &= ~df["器械故障表现"].astype(str).str.contains("破裂", regex=True)
    ages = pd.to_numeric(df["年龄"], errors="coerce")
    mask &= ages > 18
    mask &= ages < 80
    mask &= df["性别"].astype(str) == "女"
    dates = pd.to_datetime(df["报告日期"], errors="coerce")
    mask &= (dates >= pd.to_datetime("2023-01-01")) & (dates <= pd.to_datetime("2024-12-31"))
    return df[mask]


def merge(df):
    main = df[["报告编码", "报告日期", "单位名称", "产品名称", "年龄"]].copy()
    append = df[["报告编码", "产品名称", "型号", "伤害"]].drop_duplicates(subset=["报告编码"]).copy()
    main["报告编码"] = main["报告编码"].astype(str)
    append["报告编码"] = append["报告编码"].astype(str)
    assert main["报告编码"].isin(append["报告编码"]).any()
    return pd.merge(main, append, left_on="报告编码", right_on="报告编码", how="left", suffixes=("_x", "_y"))


def export(bench_dir, rows, folder):
    path = os.path.join(folder, f"device_{rows}.csv")
    subprocess.run([os.path.join(bench_dir, "export_data"), "device", str(rows), SEED, path], check=True)
    df = pd.read_csv(path, dtype={"报告编码": str, "合并报告编码": str}, keep_default_na=False, na_values=[""])
    return df


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--masking-rows", type=int, default=100000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    bench_dir = os.path.join(args.build_dir, "bench")

    out = subprocess.run([os.path.join(bench_dir, "masking_bench"), "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    cpp, cpp_peak = {}, {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        cpp[b["name"].split("/")[0]] = b["real_time"] * scale
        cpp_peak[b["name"].split("/")[0]] = b.get("peak_rss_MB", 0.0)

    with tempfile.TemporaryDirectory() as folder:
        big = export(bench_dir, 300000, folder)
        small = export(bench_dir, args.masking_rows, folder)
        factor = 100000 / args.masking_rows
        rows = [
            ("BM_OneClickDeviceMasking", f"one-click masking ({args.masking_rows} rows, x{factor:g})",
             lambda: mask_device(small, folder), factor, 1),
            ("BM_AdvancedFilterEachOperator", "advanced filter, 6 operators, 300k", lambda: advanced_filter(big), 1, args.repeat),
            ("BM_MergeOnKeyColumns", "merge_on_key_columns, 300k", lambda: merge(big), 1, args.repeat),
        ]
        print(f"pandas {pd.__version__}")
        print(f"{'operation':44} {'C++ ms':>10} {'pandas ms':>11} {'ratio':>7}")
        for name, label, fn, scale, repeat in rows:
            p = best_of(fn, repeat=repeat) * scale
            c = cpp[name]
            print(f"{label:44} {c:10.1f} {p:11.1f} {p / c:6.1f}x")
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"peak memory: C++ {max(cpp_peak.values()):.0f} MB, pandas {peak:.0f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
