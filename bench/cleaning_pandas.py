#!/usr/bin/python3
"""Replays the shipped device and drug cleaning trails, 扩展多行 of 伤害表现 and 加关键词 with the drug
SOC rules in pandas, with vectorised column operations, on the same 300,000-row generated exports
as bench/cleaning_bench.cpp; checks that both give the same value counts of the result columns and
prints both timings, their ratio and the peak memory of each process.

Usage: bench/cleaning_pandas.py [--build-dir build] [--data FOLDER] [--repeat 3]
Needs Debian's python3-pandas (scripts/install-deps --bench) and a built build/bench/bench_cleaning
and build/bench/export_data.
"""
import argparse
import os
import resource
import subprocess
import sys

import pandas as pd

from bench_common import best_of, cpp_benchmarks, run_folder

ROWS = 300000
SEED = 1
DEVICE_DATES = ["报告日期", "事件发生日期", "发现或获知日期"]
DRUG_DATES = ["报告日期", "不良反应发生时间", "用药开始时间"]
CODES = {"报告编码": str, "报告表编码": str}

OPERATIONS = [
    ("BM_ReplayDeviceTrail", "device trail replay"),
    ("BM_ReplayDrugTrail", "drug trail replay"),
    ("BM_ExpandRows", "扩展多行 伤害表现"),
    ("BM_AddKeywords", "加关键词 drug SOC rules"),
]


# ---- the operations, column-wise ----------------------------------------------------------------

def copy_merge(df, col, new):
    assert new not in df.columns, new
    df[new] = df[col].astype(str)


def new_column(df, name, value):
    df[name] = value


def replace_chars(df, col, find, repl):
    df[col] = df[col].astype(str).str.replace(find, repl, regex=False)


def to_period(df, col, kind):
    text = df[col].astype(str)
    dates = pd.to_datetime(text.where(~text.isin(["nan", "NaT", ""])), format="%Y-%m-%d")
    if kind == "年份":
        out = dates.dt.strftime("%Y")
    elif kind == "月份":
        out = dates.dt.strftime("%Y-%m")
    else:
        out = dates.dt.strftime("%Y") + "Q" + dates.dt.quarter.astype("Int64").astype(str)
    df[col] = out.where(dates.notna())


def days_between(df, a, b, new):
    df[new] = (df[a] - df[b]).dt.days


def flag(df, name, mask):
    df[name] = 0
    df.loc[mask, name] = 1
    df[name] = df[name].astype(int)


def periods(df, event_col):
    for new, src, kind in [("报告年份", "报告日期", "年份"), ("事件发生年份", event_col, "年份")]:
        copy_merge(df, src, new)
        to_period(df, new, kind)


def device_trail(df):
    df = df.copy()
    new_column(df, "---器械数据规整---", "是")
    new_column(df, "-持有人-品名-证号列", "是")
    copy_merge(df, "使用单位、经营企业所属监测机构", "-监测机构")
    copy_merge(df, "伤害", "-伤害")
    replace_chars(df, "-伤害", "严重伤害", "严重")
    for src, new in [("上市许可持有人名称", "-注册人备案人"), ("注册证编号/曾用注册证编号", "-注册证备案证"),
                     ("产品名称", "-产品名称"), ("产品批号", "-批号"), ("型号", "-型号"), ("规格", "-规格"),
                     ("单位名称", "-单位名称"), ("性别", "-性别"), ("年龄", "年龄段")]:
        copy_merge(df, src, new)
    periods(df, "事件发生日期")
    copy_merge(df, "报告日期", "报告月份")
    to_period(df, "报告月份", "月份")
    copy_merge(df, "报告日期", "报告季度")
    to_period(df, "报告季度", "季度")
    days_between(df, "报告日期", "发现或获知日期", "-报告用时")
    flag(df, "报告超时", df["-报告用时"] > 3)
    df = df.drop(columns=["-报告用时"])
    flag(df, "新的加严重的", (df["-伤害"] == "严重") | (df["-伤害"] == "死亡"))
    return df


def drug_trail(df):
    df = df.copy()
    new_column(df, "---药品数据规整---", "是")
    copy_merge(df, "报告表编码", "报告编码")
    copy_merge(df, "不良反应名称", "不良反应名称（规整）")
    for find in [",", "，", ";"]:
        replace_chars(df, "不良反应名称（规整）", find, "；")
    for src, new in [("报告类型-严重程度", "-伤害"), ("批准文号", "-注册证备案证"), ("通用名称", "-产品名称"),
                     ("生产厂家", "-注册人备案人")]:
        copy_merge(df, src, new)
    new_column(df, "产品类别", "药品")
    for src, new in [("所属地区", "-监测机构"), ("报告单位名称", "-单位名称"), ("性别", "-性别"), ("年龄", "年龄段")]:
        copy_merge(df, src, new)
    marked = df["年龄段"].str.contains("儿童|婴儿|新生儿", regex=True, na=False)
    df["特殊人群"] = ""
    df.loc[marked, "特殊人群"] = "儿童"
    days_between(df, "不良反应发生时间", "用药开始时间", "不良反应发生时间减用药开始时间")
    periods(df, "不良反应发生时间")
    copy_merge(df, "报告日期", "报告季度")
    to_period(df, "报告季度", "季度")
    days_between(df, "报告日期", "不良反应发生时间", "-报告用时")
    flag(df, "报告超时", df["-报告用时"] > 15)
    df = df.drop(columns=["-报告用时"])
    flag(df, "新的加严重的", (df["报告类型-新的"] == "新的") | (df["-伤害"] == "严重"))
    return df


def expand_rows(df):
    d = df.reset_index(drop=True)
    d["伤害表现"] = d["伤害表现"].str.split(";")
    d = d.explode("伤害表现")
    d = d[d["伤害表现"].notna()]
    d["groupby_column_0"] = d.index
    return d.reset_index(drop=True)


def add_keywords(df, rules):
    result = pd.Series("", index=df.index)
    for _, rule in rules.iterrows():
        mark = rule["值"].split("|")[0]
        hit = df[rule["查找位置"]].str.contains(rule["值"], regex=True, na=False)
        result[hit] = result[hit] + ";" + mark
    result = result.str.lstrip(";")
    result[result == ""] = "其他"
    out = df.copy()
    out["-表现归类(关键词法)"] = result
    return out


# ---- comparison ---------------------------------------------------------------------------------

def text_of(series):
    if pd.api.types.is_float_dtype(series):
        return series.map(lambda v: "nan" if pd.isna(v) else repr(float(v)))
    return series.map(lambda v: "nan" if v is None or (isinstance(v, float) and pd.isna(v)) else str(v))


def compare(name, df, data_dir):
    expected = {}
    with open(os.path.join(data_dir, f"digest_{name}.tsv"), encoding="utf-8") as f:
        rows = int(f.readline().split("\t")[2])
        for line in f:
            col, value, count = line.rstrip("\n").split("\t")
            expected.setdefault(col, {})[value] = int(count)
    assert len(df) == rows, (name, len(df), rows)
    for col, counts in expected.items():
        got = text_of(df[col]).value_counts().to_dict()
        assert got == counts, (name, col, sorted(set(got.items()) ^ set(counts.items()))[:6])


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--data", help="folder of the run's files (kept); a fresh temporary one by default")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    bench_dir = os.path.join(args.build_dir, "bench")
    args.data = run_folder(args.data)
    for kind in ["device", "drug"]:
        path = os.path.join(args.data, f"{kind}.csv")
        if not os.path.exists(path):
            subprocess.run([os.path.join(bench_dir, "export_data"), kind, str(ROWS), str(SEED), path], check=True)

    # The C++ side first, in its own process; it writes its result digests.
    cpp, cpp_peak = cpp_benchmarks(os.path.join(bench_dir, "bench_cleaning"), args.data)

    device = pd.read_csv(os.path.join(args.data, "device.csv"), dtype=CODES, parse_dates=DEVICE_DATES,
                         keep_default_na=False, na_values=[""])
    drug = pd.read_csv(os.path.join(args.data, "drug.csv"), dtype=CODES, parse_dates=DRUG_DATES,
                       keep_default_na=False, na_values=[""])
    drug["报告类型-新的"] = drug["报告类型-新的"].fillna("")
    rules = pd.read_csv(os.path.join(top, "data", "library", "lumo_药品规整-SOC-关键词.tsv"), sep="\t", dtype=str,
                        keep_default_na=False)
    cleaned_drug = drug_trail(drug)
    results = {
        "device": device_trail(device),
        "drug": cleaned_drug,
        "expand": expand_rows(device),
        "keywords": add_keywords(cleaned_drug, rules),
    }
    for name, df in results.items():
        compare(name, df, args.data)

    functions = {
        "BM_ReplayDeviceTrail": lambda: device_trail(device),
        "BM_ReplayDrugTrail": lambda: drug_trail(drug),
        "BM_ExpandRows": lambda: expand_rows(device),
        "BM_AddKeywords": lambda: add_keywords(cleaned_drug, rules),
    }
    print(f"pandas {pd.__version__}, {ROWS} rows, best of {args.repeat}; results equal")
    print(f"{'operation':30} {'C++ ms':>9} {'pandas ms':>10} {'ratio':>7}")
    for name, label in OPERATIONS:
        p = best_of(functions[name], repeat=args.repeat)
        c = cpp[name]
        print(f"{label:30} {c:9.1f} {p:10.1f} {p / c:6.1f}x")
    pandas_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"peak memory: C++ {cpp_peak:.0f} MB, pandas {pandas_peak:.0f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
