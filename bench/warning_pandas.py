#!/usr/bin/python3
"""Runs the device risk warning in pandas, stage by stage as the workbench runs it (dates and
periods, keyword flags, windows, product aggregates with per-group value→count mappings, impact,
history and batch scores, overall score and ranking), on the same 300,000-row generated device
export as bench/warning_bench.cpp, with the shipped device parameter set and the warning date
2024-12-30; checks that both give the same ranked products, scores and explanations, and prints
both timings, their ratio and the peak memory of each process.

Usage: bench/warning_pandas.py [--build-dir build] [--data FOLDER] [--repeat 3]
Needs Debian's python3-pandas (scripts/install-deps --bench) and a built build/bench/bench_warning
and build/bench/export_data.
"""
import argparse
import json
import os
import re
import resource
import subprocess
import sys

import numpy as np
import pandas as pd

from bench_common import best_of, run_folder

ROWS = 300000
SEED = 1
TIMEX = "2024-12-30"
KEY4 = ["上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号"]
KEY5 = ["上市许可持有人名称", "产品类别", "规整后品类", "产品名称", "注册证编号/曾用注册证编号"]
CERT = "注册证编号/曾用注册证编号"
FIELDS = ["器械故障表现", "伤害表现", "使用过程", "事件原因分析描述", "初步处置情况"]
WINDOWS = [("month", "月份窗口", "BM_Warning/month"), ("all", "所有数据", "BM_Warning/all")]
WRITTEN = ["上市许可持有人名称", "产品类别", "产品名称", CERT, "总体评分", "风险评分-影响", "风险评分-历史", "风险评分-批号",
           "证号计数", "评分说明"]


def countx(values):
    """The value→count mapping of one group's values, highest count first."""
    return values.value_counts().to_dict()


def occurrence_summary(mapping):
    counts = pd.Series(list(mapping.values()), dtype=float)
    if counts.empty:
        return np.nan, np.nan
    return round(counts.mean(), 2), round(counts.std(), 2)


def periods(df, prefix, column):
    d = df[column]
    df[prefix + "月份"] = d.dt.strftime("%Y-%m").fillna("NaT")
    df[prefix + "季度"] = (d.dt.year.astype("Int64").astype(str) + "Q" + d.dt.quarter.astype("Int64").astype(str)).where(
        d.notna(), "NaT")
    df[prefix + "年份"] = d.dt.strftime("%Y").fillna("NaT")


def history_figures(df, target):
    rows = df[df["产品类别"] != "有源"] if target == "产品批号" else df
    reports = rows.drop_duplicates("报告编码")
    figures = reports.groupby(KEY5)[target].agg(countx).reset_index().rename(columns={target: "历史数据"})
    figures = figures[figures["历史数据"].map(len) > 0]
    summary = figures["历史数据"].map(occurrence_summary)
    figures["均值"] = summary.map(lambda s: s[0])
    figures["标准差"] = summary.map(lambda s: s[1])
    return figures


def ladder(df30, history, count_column, climb):
    # The history of a product's whole key, the scope of its 证号计数.
    df30 = df30.merge(history[KEY5 + ["历史数据", "均值", "标准差"]], on=KEY5, how="left")
    score = pd.Series(1, index=df30.index)
    step = pd.Series("", index=df30.index)
    if climb:
        n, mean, sd = df30[count_column], df30["均值"], df30["标准差"]
        a = n >= 3
        score[a] += 2
        step[a] = "数量超过3例；"
        b = a & (n > mean) & sd.notna()
        score[b] += 1
        step[b] = "月份计数超过历史均值" + mean[b].map(repr) + "；"
        c = b & (n >= mean + sd)
        score[c] += 2
        step[c] = "超过历史均值一个标准差；"
        d = c & (n >= mean + 2 * sd)
        score[d] += 2
        step[d] = "超过历史均值两个标准差；"
    return df30, score, step


def keti(timex, time_windows, time_base, data0, kx):
    weights = kx["权重"].tolist()
    values = kx["值"].tolist()
    date_col, month_col, quarter_col = (("报告日期", "报告月份", "报告季度") if time_base == "报告日期" else
                                        ("事件发生日期", "事件发生月份", "事件发生季度"))
    df = data0.copy()
    df["规整后品类"] = df["产品名称"]
    for column in ["报告日期", "事件发生日期"]:
        df[column] = pd.to_datetime(df[column], format="%Y-%m-%d", errors="coerce")
    harm, status = df["伤害"], df["持有人报告状态"]
    df["伤害与评价"] = (harm.astype(str) + status.astype(str)).where(harm.notna() & status.notna())
    periods(df, "报告", "报告日期")
    periods(df, "事件发生", "事件发生日期")
    D = pd.Timestamp(timex).normalize()

    working = df.sort_values(date_col, kind="stable", na_position="last").reset_index(drop=True)
    search = working[FIELDS[0]].fillna("").astype(str)
    for field in FIELDS[1:]:
        search = search + "\n" + working[field].fillna("").astype(str)
    working["关键字查找列"] = search
    k4 = [re.compile(item) for item in values[3].split("|")]
    k5 = [re.compile(item) for item in values[4].split("|")]
    working["高度关注关键字"] = search.map(lambda t: ";".join(p.pattern for p in k4 if p.search(t)))
    working["二级敏感词"] = search.map(lambda t: ";".join(p.pattern for p in k5 if p.search(t)))
    working["低风险问题"] = search.str.contains(values[7], regex=True).astype(int)
    working["高风险品种"] = working["产品名称"].str.contains(values[5], regex=True, na=False).astype(int)
    working["低风险品种"] = search.str.contains(values[6], regex=True).astype(int)

    dates = working[date_col]
    if time_windows == "所有数据":
        data30 = working
    else:
        days = 90 if time_windows == "季度窗口" else 30
        data30 = working[(dates >= D - pd.Timedelta(days=days)) & (dates <= D)].reset_index(drop=True)
    first_of_month = D.replace(day=1)
    if time_windows == "季度窗口":
        last = pd.Timestamp(D.year, 3 * ((D.month - 1) // 3) + 1, 1) - pd.Timedelta(days=1)
        first = last - pd.Timedelta(days=365)
        period_col = quarter_col
    else:
        first, last = first_of_month - pd.DateOffset(months=12), first_of_month - pd.Timedelta(days=1)
        period_col = month_col
    data365 = working[(dates >= first) & (dates <= last)]

    # Product aggregates.
    counts = data30.groupby(KEY5).agg(
        证号计数=("报告编码", "nunique"), 批号个数=("产品批号", "nunique"), 批号列表=("产品批号", countx),
        型号个数=("型号", "nunique"), 型号列表=("型号", countx), 规格个数=("规格", "nunique"),
        规格列表=("规格", countx)).reset_index().sort_values("证号计数", ascending=False, kind="stable")
    reports = data30.drop_duplicates("报告编码").copy()
    reports["_严重"] = (reports["伤害"] == "严重伤害").astype(int)
    reports["_死亡"] = (reports["伤害"] == "死亡").astype(int)
    reports["_待评价"] = (reports["持有人报告状态"] == "待评价").astype(int)
    reports["_严重待评价"] = (reports["伤害与评价"] == "严重伤害待评价").astype(int)
    aggregates = reports.groupby(KEY5).agg(
        严重伤害数=("_严重", "sum"), 死亡数量=("_死亡", "sum"), 单位个数=("单位名称", "nunique"),
        单位列表=("单位名称", countx), 待评价数=("_待评价", "sum"), 严重伤害待评价数=("_严重待评价", "sum"),
        高度关注关键字=("高度关注关键字", "".join), 二级敏感词=("二级敏感词", "".join),
        高风险品种=("高风险品种", "sum"), 低风险品种=("低风险品种", "sum"), 低风险问题=("低风险问题", "sum")).reset_index()
    # A product none of whose reports stands first under it keeps its report aggregates missing.
    df30 = counts.merge(aggregates, on=KEY5, how="left")
    models = data30.groupby(KEY4 + ["型号"]).agg(型号计数=("报告编码", "nunique")).reset_index()
    models = models.sort_values("型号计数", ascending=False, kind="stable").drop_duplicates(CERT)
    batches = reports.groupby(KEY4 + ["产品批号"]).agg(批号计数=("报告编码", "nunique"), 严重伤害数=("_严重", "sum"))
    batches = batches.reset_index().sort_values("批号计数", ascending=False, kind="stable")

    # Impact.
    match = (batches["产品类别"] != "有源") & (((batches["批号计数"] >= 3) & (batches["严重伤害数"] >= 1)) |
                                             (batches["批号计数"] >= 5))
    batches["风险评分-影响"] = np.where(match, 3.0, 0.0)
    batches["评分说明"] = np.where(match, "●符合预警无源规则+3;", "")
    peak = batches.sort_values("风险评分-影响", ascending=False, kind="stable").drop_duplicates(CERT)
    peak = peak[KEY4 + ["产品批号", "批号计数", "风险评分-影响", "评分说明"]]
    df30 = df30.merge(models[KEY4 + ["型号", "型号计数"]], on=KEY4, how="left").merge(peak, on=KEY4, how="left")
    k1, k2, k3 = weights[0], weights[1], weights[2]
    # Missing values run through: no peak batch keeps the score and the text missing.
    score = df30["风险评分-影响"]
    note = df30["评分说明"]
    active = df30["产品类别"] == "有源"
    r, serious = df30["证号计数"], df30["严重伤害数"]
    score = score + 3 * (active & (((r >= 3) & (serious >= 1)) | (r >= 5)))
    note = note + np.where(active & (score >= 3), "●符合预警有源规则+3;", "")
    score = score + 50 * (df30["死亡数量"] >= 1)
    note = note + np.where(score >= 10, "存在死亡报告;", "")
    severe = (k1 * serious / r).round(2)
    score = score + severe
    note = note + "严重比评分" + severe.map(repr) + ";"
    units = df30["单位个数"]
    with np.errstate(divide="ignore"):
        unit_term = (k2 * np.log(units)).round(2)  # ln 0 is −∞
    score = score + unit_term
    note = note + "报告单位评分" + unit_term.map(repr) + ";"
    for rows, count, label in [(active & (r >= 3), df30["型号计数"], "型号集中度评分"),
                               (~active & (r >= 3), df30["批号计数"], "批号集中度评分")]:
        term = k3 * count / r
        score = score + term.where(rows, 0.0)
        note = note + np.where(rows, label + term.round(2).map(repr) + ";", "")
    for applies, weight, label in [(df30["高度关注关键字"] != "", weights[3], "●含有高度关注关键字评分"),
                                   (df30["二级敏感词"] != "", weights[4], "含有二级敏感词评分"),
                                   (df30["高风险品种"] >= 1, weights[5], "高风险品种"),
                                   (df30["低风险品种"] >= 1, weights[6], "低风险品种"),
                                   (df30["低风险问题"] >= 1, weights[7], "减分项评分")]:
        score = score + np.where(applies, weight, 0)
        note = note + np.where(applies, label + str(weight) + "；", "")
    df30["风险评分-影响"] = score
    df30["评分说明"] = note

    # History and batch.
    climb = time_windows != "所有数据"
    df30, history, step = ladder(df30, history_figures(data365, period_col), "证号计数", climb)
    df30["评分说明"] = df30["评分说明"] + "●●证号数量：" + df30["证号计数"].astype(str) + ";" + step
    df30 = df30.rename(columns={"均值": "历史均值", "标准差": "历史标准差", "历史数据": "历史时间数据"})
    df30["风险评分-历史"] = history
    batch_text = df30["批号计数"].map(repr) if df30["批号计数"].dtype.kind == "f" else df30["批号计数"].astype(str)
    df30["评分说明"] = df30["评分说明"] + np.where(~(df30["产品类别"] == "有源"), "●●高峰批号数量：" + batch_text + ";", "")
    df30, batch, _ = ladder(df30, history_figures(data365, "产品批号"), "批号计数", climb)
    df30 = df30.rename(columns={"均值": "历史批号均值", "标准差": "历史批号标准差", "历史数据": "历史批号数据"})
    df30["风险评分-批号"] = batch

    # Overall.
    df30["风险评分-影响"] = df30["风险评分-影响"].round(2)
    advice = (pd.Series(np.where(df30["风险评分-影响"] >= 3, "●建议关注(影响范围)；", ""), index=df30.index) +
              np.where(df30["风险评分-历史"] >= 5, "●建议关注(当期数量异常)；", "") +
              np.where(df30["风险评分-批号"] >= 3, "●建议关注(高峰批号数量异常)。", ""))
    df30["总体评分"] = (df30["风险评分-影响"] * np.maximum(df30["风险评分-历史"], df30["风险评分-批号"])).round(2)
    df30["评分说明"] = advice + df30["评分说明"]
    df30 = df30.sort_values(["总体评分", "风险评分-影响"], ascending=False, kind="stable", na_position="last")
    df30 = df30.reset_index(drop=True)
    df30["报表类型"] = "{'grouped':['上市许可持有人名称','产品类别','产品名称','注册证编号/曾用注册证编号']}"
    return df30, data30


def text_of(series):
    if pd.api.types.is_float_dtype(series):
        return series.map(lambda v: "nan" if pd.isna(v) else repr(float(v)))
    return series.map(str)


def compare(name, result, data_dir):
    with open(os.path.join(data_dir, f"result_{name}.tsv"), encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        expected = [line.rstrip("\n").split("\t") for line in f]
    assert header == WRITTEN, header
    got = pd.DataFrame({c: text_of(result[c]) for c in WRITTEN}).values.tolist()
    assert len(got) == len(expected), (name, len(got), len(expected))
    assert [row[4] for row in got] == [row[4] for row in expected], (name, "overall score order")
    missing = sorted(map(tuple, expected), key=str)
    have = sorted(map(tuple, got), key=str)
    if missing != have:
        diff = [(a, b) for a, b in zip(have, missing) if a != b][:3]
        raise AssertionError((name, diff))


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--data", help="folder of the run's files (kept); a fresh temporary one by default")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    bench_dir = os.path.join(args.build_dir, "bench")
    args.data = run_folder(args.data)
    path = os.path.join(args.data, "device.csv")
    if not os.path.exists(path):
        subprocess.run([os.path.join(bench_dir, "export_data"), "device", str(ROWS), str(SEED), path], check=True)

    # The C++ side first, in its own process; it writes its results.
    out = subprocess.run([os.path.join(bench_dir, "bench_warning"), "--benchmark_format=json"], check=True,
                         capture_output=True, text=True, env=dict(os.environ, VELTORA_BENCH_DIR=args.data)).stdout
    cpp, cpp_peak = {}, 0.0
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        cpp[b["name"].rsplit("/", 1)[0]] = b["real_time"] * scale
        cpp_peak = max(cpp_peak, b.get("peak_rss_MB", 0.0))

    device = pd.read_csv(path, dtype={"报告编码": str, "报告表编码": str}, parse_dates=["报告日期", "事件发生日期"],
                         keep_default_na=False, na_values=[""])
    kx = pd.read_csv(os.path.join(top, "data", "defaults", "资源库", "lumo_WarningParameters.xlsx.d", "1-器械.tsv"),
                     sep="\t", keep_default_na=False, na_values=[""]).rename(columns={"权重:n": "权重"})
    for name, window, _ in WINDOWS:
        compare(name, keti(TIMEX, window, "报告日期", device, kx)[0], args.data)

    print(f"pandas {pd.__version__}, {ROWS} rows, best of {args.repeat}; results equal")
    print(f"{'window':12} {'C++ ms':>9} {'pandas ms':>10} {'ratio':>7}")
    for name, window, key in WINDOWS:
        p = best_of(lambda: keti(TIMEX, window, "报告日期", device, kx), repeat=args.repeat)
        c = cpp[key]
        print(f"{name:12} {c:9.1f} {p:10.1f} {p / c:6.1f}x")
    pandas_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"peak memory: C++ {cpp_peak:.0f} MB, pandas {pandas_peak:.0f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
