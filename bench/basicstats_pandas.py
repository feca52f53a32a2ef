#!/usr/bin/python3
"""Runs the steps of bench/basicstats_bench.cpp in pandas on the same synthetic data, one process per
step (so each peak memory is that step's), and prints both timings, their ratio and both peaks.
The pandas side does what brenvo's original steps do: the normalisations as loops of masked
assignments over the reference rows, the rules as string searches over the joined lookup text, the
batch filter over the "----"-joined row text, masking by a code per distinct value, the history risk
and the 30-day counts by groupby aggregations, and the import by read_excel, concat and
drop_duplicates.

Usage: bench/basicstats_pandas.py [--build-dir build] [--data FOLDER] [--repeat 3]
Needs Debian's python3-pandas (with openpyxl and xlrd for the imports) and a built
build/bench/basicstats_bench.
"""
import argparse
import json
import os
import random
import resource
import subprocess
import sys

from bench_common import best_of, run_folder

# The run's folder: made by main(), which names it in VELTORA_BENCH_DIR for basicstats_bench (the
# export workbooks) and for the child processes of the steps (each reads it here).
FOLDER = os.environ.get("VELTORA_BENCH_DIR")
KEYS = ["上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号"]


def reports(pd):
    df = pd.read_csv(f"{FOLDER}/csv/reports.csv", dtype=str, keep_default_na=False, na_values=[""])
    df["报告日期"] = pd.to_datetime(df["报告日期"])
    return df


def sheet(pd, name):
    return pd.read_csv(f"{FOLDER}/csv/{name}.csv", dtype=str, keep_default_na=False, na_values=[""])


def mode2(pd, df, units, institutions, cities):
    df = df.copy()
    units = units.fillna("没有定义好X")
    institutions = institutions.fillna("没有定义好X")
    for _, row in units.iterrows():
        for k in range(1, 6):
            df.loc[df["单位名称"] == row[f"曾用名{k}"], "单位名称"] = row["单位名称"]
        df.loc[df["单位名称"] == row["单位名称"], "医疗机构类别"] = row["医疗机构类别"]
        df.loc[df["单位名称"] == row["单位名称"], "监测机构"] = row["监测机构"]
    for _, row in institutions.iterrows():
        for k in range(1, 4):
            df.loc[df["监测机构"] == row[f"曾用名{k}"], "监测机构"] = row["监测机构"]
    for city in cities["地市列表"]:
        df.loc[df["上报单位所属地区"].str.contains(city, na=False), "市级监测机构"] = city
    df.loc[df["上报单位所属地区"].str.contains("顺德", na=False), "市级监测机构"] = "佛山"
    df["市级监测机构"] = df["市级监测机构"].fillna("-未规整的-")
    return df


def mode3(pd, df):
    counts = df.groupby(KEYS)["报告编码"].count().reset_index()
    counts = counts.sort_values(by=["注册证编号/曾用注册证编号", "报告编码"], ascending=[False, False])
    counts = counts.drop_duplicates(subset=["注册证编号/曾用注册证编号"])[KEYS]
    out = df.rename(columns={k: k + "（规整前）" for k in KEYS[:3]})
    return pd.merge(out, counts, on="注册证编号/曾用注册证编号", how="left")


def topic(pd, df, rules):
    df = df.copy()
    for _, rule in rules[rules["执行标记"] == "是"].iterrows():
        df["关键字查找列o"] = ""
        for column in rule["查找列"].split("|"):
            df["关键字查找列o"] = df["关键字查找列o"] + df[column].astype(str)
        if rule["赋值列名"] not in df.columns:
            df[rule["赋值列名"]] = None
        df.loc[df["关键字查找列o"].str.contains(rule["条件值"], na=False), rule["赋值列名"]] = rule["赋值"]
    return df.drop(columns=["关键字查找列o"])


def batch_filter(pd, df, filt):
    text = pd.Series("", index=df.index)
    pattern = "测试字段MMMMM"
    for column in filt.columns:
        text = text + "----" + df[column]
        for value in filt[column].dropna().unique():
            pattern += "|" + str(value)
    return df[text.str.contains(pattern, na=False)].reset_index(drop=True)


def masking(pd, df):
    df = df.copy()
    for column in ["单位名称", "报告编码", "型号"]:
        codes = {v: "□" + "".join(random.choice("0123456789") for _ in range(10)) for v in df[column].unique()}
        df[column] = df[column].map(codes)
    return df


def countx(s):
    return dict(s.value_counts())


# The 0.975 quantiles of Student's t for 1 to 28 degrees of freedom (scipy's stats.t.ppf in the
# original; scipy is not needed for these few values).
T975 = [12.7062047, 4.3026527, 3.1824463, 2.7764451, 2.5705818, 2.4469119, 2.3646243, 2.3060041, 2.2621572,
        2.2281389, 2.2009852, 2.1788128, 2.1603687, 2.1447867, 2.1314495, 2.1199053, 2.1098155, 2.1009220,
        2.0930241, 2.0859634, 2.0796138, 2.0738731, 2.0686576, 2.0638986, 2.0595386, 2.0555294, 2.0518305,
        2.0484071]


def find_risk(pd, df):
    import numpy as np
    df = df.drop_duplicates("报告编码").reset_index(drop=True)

    def mean(s):
        v = s.value_counts().values
        return round(v.mean(), 2) if len(v) else np.nan

    def std(s):
        v = s.value_counts().values
        return round(v.std(ddof=1), 2) if len(v) > 1 else np.nan

    def ci(s):
        v = s.value_counts().values
        n = len(v)
        if n < 2:
            return np.nan
        e = v.std(ddof=1) / np.sqrt(n)
        if e == 0:
            return np.nan
        q = T975[n - 2] if n < 30 else 1.959964
        return round(v.mean() + q * e, 2)

    target = "事件发生月份"
    keys = df.groupby(KEYS).agg(证号总数量=("注册证编号/曾用注册证编号", "count"), 包含元素个数=(target, "nunique"),
                                包含元素=(target, countx), 均值=(target, mean), 标准差=(target, std),
                                CI上限=(target, ci)).reset_index()
    classes = df.groupby(KEYS + [target]).agg(
        计数=(target, "count"), 严重伤害数=("伤害", lambda x: (x == "严重伤害").sum()),
        死亡数量=("伤害", lambda x: (x == "死亡").sum()), 单位个数=("单位名称", "nunique"),
        单位列表=("单位名称", countx)).reset_index()
    out = pd.merge(classes, keys, on=KEYS, how="left")
    out["风险评分"] = 0
    out["报表类型"] = "dfx_findrisk" + target
    out.loc[((out["计数"] >= 3) & (out["严重伤害数"] >= 1)) | (out["计数"] >= 5), "风险评分"] += 5
    out.loc[out["计数"] >= out["均值"] + out["标准差"], "风险评分"] += 1
    out.loc[out["计数"] >= out["CI上限"], "风险评分"] += 1
    out.loc[(out["严重伤害数"] >= 3) & (out["风险评分"] >= 7), "风险评分"] += 1
    out.loc[out["死亡数量"] >= 1, "风险评分"] += 10
    out["风险评分"] = out["风险评分"] + out["单位个数"] / 100
    return out.sort_values("风险评分", ascending=False).reset_index(drop=True)


def recent30(pd, df):
    import datetime
    today = pd.Timestamp(datetime.date(2025, 1, 1))
    recent = df[df["报告日期"].dt.normalize() > today - pd.Timedelta(days=30)].drop_duplicates("报告编码")
    out = recent.groupby(["注册证编号/曾用注册证编号"]).agg(
        最近30天报告数=("报告编码", "nunique"), 最近30天报告严重伤害数=("伤害", lambda x: (x == "严重伤害").sum()),
        最近30天报告死亡数量=("伤害", lambda x: (x == "死亡").sum()),
        最近30天报告单位个数=("单位名称", "nunique")).reset_index()
    a, b, c, d = (out[k] for k in ["最近30天报告数", "最近30天报告严重伤害数", "最近30天报告死亡数量", "最近30天报告单位个数"])
    out["最近30天风险评分"] = 0
    out.loc[((a >= 3) & (b >= 1)) | (a >= 5), "最近30天风险评分"] += 5
    out.loc[b >= 3, "最近30天风险评分"] += 1
    out.loc[c >= 1, "最近30天风险评分"] += 10
    out["最近30天风险评分"] = out["最近30天风险评分"] + d / 100
    return out


def read_workbook(pd, path):
    try:
        return pd.read_excel(path, dtype={"报告编码": str})
    except ImportError:
        # pandas 1.5 refuses Debian's xlrd 1.2 for .xls: read the sheet with xlrd itself, as
        # read_excel would, and build the frame from its rows.
        import xlrd
        sheet = xlrd.open_workbook(path).sheet_by_index(0)
        rows = [sheet.row_values(r) for r in range(sheet.nrows)]
        return pd.DataFrame(rows[1:], columns=rows[0])


def import_files(pd, extension, rows):
    files = [f"{FOLDER}/device_{rows}_{seed}{extension}" for seed in (1, 2, 3)]
    df = pd.concat([read_workbook(pd, f) for f in files], ignore_index=True).drop_duplicates()
    df = df.loc[:, ~df.columns.str.startswith("Unnamed")]
    assert "UDI" in df.columns
    return df


STEPS = {
    "Mode2Units": ("mode 2, units (300,000 rows, 500 units)",
                   lambda pd, d: mode2(pd, d["reports"], d["units"], d["institutions"], d["cities"])),
    "Mode3Products": ("mode 3, products", lambda pd, d: mode3(pd, d["reports"])),
    "CategoryRules": ("mode 课题, 50 rules", lambda pd, d: topic(pd, d["reports"], d["rules"])),
    "BatchFilter": ("batch filter", lambda pd, d: batch_filter(pd, d["reports"], d["filter"])),
    "Masking": ("masking 3 columns", lambda pd, d: masking(pd, d["reports"])),
    "FindRisk": ("STAT_find_risk by month", lambda pd, d: find_risk(pd, d["reports"])),
    "Recent30": ("STAT_recent30", lambda pd, d: recent30(pd, d["reports"])),
    "ImportDeviceXlsx": ("import 3 x 100,000-row XLSX", lambda pd, d: import_files(pd, ".xlsx", 100000)),
    "ImportDeviceXls": ("import 3 x 65,535-row XLS", lambda pd, d: import_files(pd, ".xls", 65535)),
}


def run_one(name, repeat):
    import pandas as pd
    data = {}
    if not name.startswith("Import"):
        data["reports"] = reports(pd)
        for s in ["units", "institutions", "cities", "rules", "filter"]:
            data[s] = sheet(pd, s)
    ms = best_of(STEPS[name][1], pd, data, repeat=repeat)
    print(json.dumps({"ms": ms, "peak": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0,
                      "version": pd.__version__}))


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--one")
    parser.add_argument("--only", nargs="*")
    parser.add_argument("--data", help="folder of the run's files (kept); a fresh temporary one by default")
    args = parser.parse_args()
    if args.one:
        run_one(args.one, args.repeat)
        return 0
    global FOLDER
    FOLDER = run_folder(args.data)

    binary = os.path.join(args.build_dir, "bench", "basicstats_bench")
    if not os.path.exists(f"{FOLDER}/csv/reports.csv"):
        subprocess.run([binary, "--write", f"{FOLDER}/csv"], check=True)
    print(f"{'step':42} {'C++ ms':>9} {'pandas ms':>10} {'ratio':>7} {'C++ MB':>7} {'pandas MB':>9}")
    for name, (label, _) in STEPS.items():
        if args.only and name not in args.only:
            continue
        out = subprocess.run([binary, f"--benchmark_filter=^BM_{name}(/|$)", "--benchmark_format=json"],
                             check=True, capture_output=True, text=True).stdout
        bench = json.loads(out)["benchmarks"][0]
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[bench["time_unit"]]
        cpp_ms, cpp_mb = bench["real_time"] * scale, bench["peak_rss_MB"]
        repeat = 1 if name.startswith("Import") or name in ("Mode2Units", "CategoryRules") else args.repeat
        try:
            result = subprocess.run([sys.executable, os.path.abspath(__file__), "--one", name, "--repeat", str(repeat)],
                                    check=True, capture_output=True, text=True).stdout
            p = json.loads(result.strip().splitlines()[-1])
            print(f"{label:42} {cpp_ms:9.1f} {p['ms']:10.1f} {p['ms'] / cpp_ms:6.1f}x {cpp_mb:7.0f} {p['peak']:9.0f}")
        except subprocess.CalledProcessError as error:
            print(f"{label:42} {cpp_ms:9.1f} {'n/a':>10} {'':>7} {cpp_mb:7.0f}   ({error.stderr.strip().splitlines()[-1]})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
