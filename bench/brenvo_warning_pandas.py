#!/usr/bin/python3
"""Runs brenvo_warning_bench and the same warning run in pandas on the data it writes, side by side.

For each shape of report table (the synthetic 300,000-row device table; the generator's 100,000-row
device export as brenvo's import leaves it; the same with long narratives) the C++ program writes the
reports, the parameter sheet, the device rule sheet and its warning table as CSV into a temporary
folder; this script runs, in pandas, the same four stages (parameters, windows and product table;
impact score; month and batch histories; overall score, advice, ranking and the fault classes of the
products at or above the threshold), checks the warning table equals the C++ one column by column,
and prints both times, their ratio and both peak memories. The daily series and the keyword pivot
are printed as C++ times only.

    /usr/bin/python3 bench/brenvo_warning_pandas.py [build/bench/brenvo_warning_bench]
"""
import json
import os
import resource
import subprocess
import sys
import tempfile

import numpy as np
import pandas as pd
from scipy import stats

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import best_of  # noqa: E402

KEYS = ["上市许可持有人名称", "产品类别", "规整后品类", "产品名称", "注册证编号/曾用注册证编号"]
KEYS4 = ["上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号"]
REG = "注册证编号/曾用注册证编号"
SEARCH = ["器械故障表现", "伤害表现", "使用过程", "事件原因分析描述", "初步处置情况"]
WARNING_COLUMNS = KEYS + ["证号计数", "严重伤害数", "死亡数量", "总体评分", "风险评分-影响", "风险评分-月份", "风险评分-批号",
                          "主要故障分类", "评分说明", "单位个数", "单位列表", "批号个数", "批号列表", "型号个数", "型号列表",
                          "规格个数", "规格列表", "待评价数", "严重伤害待评价数", "高度关注关键字", "二级敏感词", "月份均值",
                          "月份标准差", "月份CI上限", "高峰批号均值", "高峰批号标准差", "高峰批号CI上限", "型号", "型号计数",
                          "产品批号", "批号计数"]


def search_text(df, columns):
    parts = [df[c].astype(object).where(df[c].notna(), "").astype(str) for c in columns]
    text = parts[0]
    for part in parts[1:]:
        text = text + "\n" + part
    allmissing = np.logical_and.reduce([df[c].isna().to_numpy() for c in columns])
    return text.mask(allmissing)


def count_maps(df, keys, column, index):
    """STAT_countx of `column` for every group of `keys` (the groups of `index`), as text: largest
    count first, equal counts in order of first appearance; "{}" for a group without values."""
    sub = df[keys + [column]].dropna()
    sub = sub.assign(_row=np.arange(len(sub)))
    counts = sub.groupby(keys + [column], sort=False).agg(n=("_row", "size"), first=("_row", "min")).reset_index()
    counts = counts.sort_values(["n", "first"], ascending=[False, True], kind="stable")
    counts["item"] = "'" + counts[column].astype(str) + "': " + counts["n"].astype(str)
    text = "{" + counts.groupby(keys, sort=False)["item"].agg(", ".join) + "}"
    return text.reindex(index).fillna("{}")


def rnd(x):
    return np.round(x, 2)


def fmt(x):
    return repr(float(x))


def stage1(data0, k, day):
    data2 = data0.sort_values("报告日期", kind="stable")
    text = search_text(data2, SEARCH)
    data2 = data2.assign(关键字查找列=text)
    for mark, pattern in (("高度关注关键字", k["k4v"]), ("二级敏感词", k["k5v"]), ("减分项", k["k6v"])):
        data2[mark] = np.where(text.str.contains(pattern, regex=True).fillna(False).astype(bool), 1.0, np.nan)
    dates = data2["报告日期"]
    data30 = data2[(dates >= day - pd.Timedelta(days=30)) & (dates <= day)].reset_index(drop=True)
    data365 = data2[(dates >= day - pd.Timedelta(days=365)) & (dates <= day)].reset_index(drop=True)
    g = data30.groupby(KEYS, sort=True)
    df301 = pd.DataFrame({
        "证号计数": g["报告编码"].nunique(),
        "批号个数": g["产品批号"].nunique(), "批号列表": count_maps(data30, KEYS, "产品批号", g.size().index),
        "型号个数": g["型号"].nunique(), "型号列表": count_maps(data30, KEYS, "型号", g.size().index),
        "规格个数": g["规格"].nunique(), "规格列表": count_maps(data30, KEYS, "规格", g.size().index),
    }).sort_values("证号计数", ascending=False, kind="stable").reset_index()
    first = data30.drop_duplicates("报告编码")
    first = first.assign(_serious=(first["伤害"] == "严重伤害").astype(int), _death=(first["伤害"] == "死亡").astype(int),
                         _pending=(first["持有人报告状态"] == "待评价").astype(int),
                         _serious_pending=(first["伤害与评价"] == "严重伤害待评价").astype(int))
    g = first.groupby(KEYS, sort=True)
    df302 = pd.DataFrame({
        "严重伤害数": g["_serious"].sum(), "死亡数量": g["_death"].sum(),
        "单位个数": g["单位名称"].nunique(), "单位列表": count_maps(first, KEYS, "单位名称", g.size().index),
        "待评价数": g["_pending"].sum(), "严重伤害待评价数": g["_serious_pending"].sum(),
        "高度关注关键字": g["高度关注关键字"].sum(), "二级敏感词": g["二级敏感词"].sum(), "减分项": g["减分项"].sum(),
    }).reset_index()
    # A product without table-B values keeps them missing.
    df30 = df301.merge(df302, on=KEYS, how="left")
    return data30, data365, df30


class Texts:
    """An explanation column: only ever appended to; a missing text stays missing."""

    def __init__(self, series):
        self.present = series.notna().to_numpy()
        self.text = series.fillna("").astype(str).to_numpy(dtype=object)

    def append(self, mask, pieces):
        self.text = np.where(mask & self.present, self.text + pieces, self.text)

    def series(self, index):
        return pd.Series(np.where(self.present, self.text, np.nan), index=index, dtype=object)


def stage2(data30, df30, k):
    xh = data30.groupby(KEYS4 + ["型号"], sort=True)["报告编码"].nunique().rename("型号计数").reset_index()
    xh = xh.sort_values("型号计数", ascending=False, kind="stable").drop_duplicates(REG)
    first = data30.drop_duplicates("报告编码")
    first = first.assign(_serious=(first["伤害"] == "严重伤害").astype(int))
    g = first.groupby(KEYS4 + ["产品批号"], sort=True)
    wu = pd.DataFrame({"批号计数": g["报告编码"].nunique(), "严重伤害数": g["_serious"].sum()}).reset_index()
    wu = wu.sort_values("批号计数", ascending=False, kind="stable")
    passive = (wu["产品类别"] != "有源") & (((wu["批号计数"] >= 3) & (wu["严重伤害数"] >= 1)) | (wu["批号计数"] >= 5))
    wu["风险评分-影响"] = np.where(passive, 3.0, 0.0)
    wu["评分说明"] = np.where(wu["风险评分-影响"] >= 3, "●符合省中心无源规则+3;", "")
    wu = wu.sort_values("风险评分-影响", ascending=False, kind="stable").drop_duplicates(REG)
    wu = wu[KEYS4 + ["产品批号", "批号计数", "风险评分-影响", "评分说明"]]
    df = df30.merge(xh, on=KEYS4, how="left").merge(wu, on=KEYS4, how="left")
    # A product without a kept batch keeps a missing score and explanation; missing counts make the
    # score missing, ln 0 makes it −∞.
    score = df["风险评分-影响"].to_numpy(dtype=float)
    text = Texts(df["评分说明"])
    every = np.ones(len(df), dtype=bool)
    active = (df["产品类别"] == "有源").to_numpy()
    n = df["证号计数"].to_numpy(dtype=float)
    serious = df["严重伤害数"].to_numpy(dtype=float)
    with np.errstate(invalid="ignore"):
        m = active & (((n >= 3) & (serious >= 1)) | (n >= 5))
        score = score + np.where(m, 3, 0)
        text.append((score >= 3) & active, "●符合省中心有源规则+3;")
        m = (df["死亡数量"].to_numpy(dtype=float) >= 1)
        score = score + np.where(m, 10, 0)
        text.append(score >= 10, "存在死亡报告;")
    yz = rnd(k["k1"] * (serious / n))
    score = score + yz
    text.append(every, np.array(["严重比评分%s;" % fmt(v) for v in yz], dtype=object))
    units = df["单位个数"].to_numpy(dtype=float)
    with np.errstate(divide="ignore", invalid="ignore"):
        dw = rnd(k["k2"] * np.log(units))
    score = score + dw
    text.append(every, np.array(["报告单位评分%s;" % fmt(v) for v in dw], dtype=object))
    for on, column, label in ((active, "型号计数", "型号集中度评分"), (~active, "批号计数", "批号集中度评分")):
        m = on & (n >= 3)
        value = k["k3"] * df[column].to_numpy(dtype=float) / n
        score = np.where(m, score + value, score)
        text.append(m, np.array(["%s%s;" % (label, fmt(v)) for v in rnd(value)], dtype=object))
    for column, weight, label in (("高度关注关键字", "k4", "●含有高度关注关键字评分"), ("二级敏感词", "k5", "含有二级敏感词评分"),
                                  ("减分项", "k6", "减分项评分")):
        with np.errstate(invalid="ignore"):
            m = (df[column].to_numpy(dtype=float) >= 1)
        score = np.where(m, score + k[weight], score)
        text.append(m, label + k[weight + "t"] + "；")
    df["风险评分-影响"] = score
    df["评分说明"] = text.series(df.index)
    return df


def find_risk(df, target):
    """Countall's history risk table over the four product keys: one row per key and target value,
    highest risk first; the batch history leaves out active products."""
    keys = KEYS4
    if target == "产品批号":
        df = df[df["产品类别"] != "有源"]
    df = df.drop_duplicates("报告编码")
    df = df.dropna(subset=keys)
    df = df.assign(_serious=(df["伤害"] == "严重伤害").astype(int), _death=(df["伤害"] == "死亡").astype(int))
    per = df.dropna(subset=[target]).groupby(keys + [target], sort=True)
    rows = per.agg(计数=("报告编码", "size"), 严重伤害数=("_serious", "sum"), 死亡数量=("_death", "sum"),
                   单位个数=("单位名称", "nunique")).reset_index()
    # The statistics of each key's per-value counts: mean, sample deviation, upper 95% limit (t for
    # up to 29 values, normal above; none for one value or equal counts).
    st = rows.groupby(keys, sort=False)["计数"].agg(["size", "mean", "std"]).reset_index()
    n = st["size"].to_numpy(dtype=float)
    mean = st["mean"].to_numpy(dtype=float)
    sd = st["std"].to_numpy(dtype=float)
    with np.errstate(invalid="ignore", divide="ignore"):
        q = np.where(n <= 29, stats.t.ppf(0.975, np.maximum(n - 1, 1)), stats.norm.ppf(0.975))
        ci = np.where((n >= 2) & (sd > 0), rnd(mean + q * sd / np.sqrt(n)), np.nan)
    st = st[keys].assign(均值=rnd(mean), 标准差=np.where(n >= 2, rnd(sd), np.nan), CI上限=ci)
    rows = rows.merge(st, on=keys, how="left")
    score = np.where(((rows["计数"] >= 3) & (rows["严重伤害数"] >= 1)) | (rows["计数"] >= 5), 5.0, 0.0)
    score = score + np.where(rows["计数"] >= rows["均值"] + rows["标准差"], 1, 0)
    score = score + np.where(rows["计数"] >= rows["CI上限"], 1, 0)
    score = score + np.where((rows["严重伤害数"] >= 3) & (score >= 7), 1, 0)
    score = score + np.where(rows["死亡数量"] >= 1, 10, 0)
    rows["风险评分"] = score + rows["单位个数"] / 100
    return rows.sort_values("风险评分", ascending=False, kind="stable").reset_index(drop=True)


def attach(df, history):
    h = history.drop_duplicates(REG)[[REG, "均值", "标准差", "CI上限"]]
    return df.merge(h, on=REG, how="left")


def stage3(data365, df):
    df = attach(df, find_risk(data365, "事件发生月份"))
    C, M, S, U = (df[c].to_numpy(dtype=float) for c in ("证号计数", "均值", "标准差", "CI上限"))
    score = np.ones(len(df))
    mtext = np.array([""] * len(df), dtype=object)
    with np.errstate(invalid="ignore"):
        score += np.where((C > M) & np.isnan(S), 1, 0)
        mtext = np.where(C > M, np.array(["月份计数超过历史均值%s；" % fmt(v) for v in M], dtype=object), mtext)
        m = (C >= M + S) & (C >= 3)
        score += np.where(m, 1, 0)
        mtext = np.where(m, np.array(["月份计数超过3例超过历史均值一个标准差(%s)；" % fmt(v) for v in S], dtype=object), mtext)
        for limit, add in ((3, 2), (5, 1), (7, 1), (9, 1)):
            m = (C >= U) & (C >= limit)
            score += np.where(m, add, 0)
            mtext = np.where(m, np.array(["月份计数超过%d例且超过历史95%%CI上限(%s)；" % (limit, fmt(v)) for v in U], dtype=object), mtext)
        m = (C >= 3) & np.isnan(S)
        score = np.where(m, 3, score)
        mtext = np.where(m, "无历史数据但数量超过3例；", mtext)
    df["风险评分-月份"] = score
    text = Texts(df["评分说明"])
    text.append(np.ones(len(df), dtype=bool), np.array(["●●证号数量：%d;" % c for c in C], dtype=object) + mtext)
    df["评分说明"] = text.series(df.index)
    df = df.rename(columns={"均值": "月份均值", "标准差": "月份标准差", "CI上限": "月份CI上限"})
    df = attach(df, find_risk(data365, "产品批号"))
    B, M, S, U = (df[c].to_numpy(dtype=float) for c in ("批号计数", "均值", "标准差", "CI上限"))
    score = np.ones(len(df))
    text = Texts(df["评分说明"])
    btext = np.array(["nan" if np.isnan(b) else str(int(b)) for b in B], dtype=object)
    text.append((df["产品类别"] != "有源").to_numpy(), "●●高峰批号数量：" + btext + ";")
    with np.errstate(invalid="ignore"):
        m = B > M
        score += np.where(m, 1, 0)
        text.append(m, np.array(["高峰批号计数超过历史均值%s；" % fmt(v) for v in M], dtype=object))
        m = (B > M + S) & (B >= 3)
        score += np.where(m, 1, 0)
        text.append(m, np.array(["高峰批号计数超过3例超过历史均值一个标准差(%s)；" % fmt(v) for v in S], dtype=object))
        m = (B > U) & (B >= 3)
        score += np.where(m, 1, 0)
        text.append(m, np.array(["高峰批号计数超过3例且超过历史95%%CI上限(%s)；" % fmt(v) for v in U], dtype=object))
        m = (B >= 3) & np.isnan(S)
        score = np.where(m, 3, score)
        text.append(m, "无历史数据但数量超过3例；")
    df["风险评分-批号"] = score
    df["评分说明"] = text.series(df.index)
    df = df.rename(columns={"均值": "高峰批号均值", "标准差": "高峰批号标准差", "CI上限": "高峰批号CI上限"})
    df["风险评分-影响"] = rnd(df["风险评分-影响"])
    return df


def psur_classes(reports, rules, choice, pattern):
    scope = rules["适用范围"].astype(str)
    named = {"通用无源": "通用监测关键字|无源", "通用有源": "通用监测关键字|有源", "体外诊断试剂": "体外诊断试剂"}
    chosen = rules[scope.str.contains("通用监测关键字|无源|有源", regex=True)]
    if choice == "特定品种":
        chosen = rules[scope.str.contains(pattern, regex=False)]
    elif choice in named:
        chosen = rules[scope.str.contains(named[choice], regex=True)]
    if len(chosen) == 0:
        return None
    text = search_text(reports, SEARCH)
    catch_all = "-其他关键字-不含：" + "".join("|" + v for v in chosen["值"].astype(str))
    out = []
    for value, exclusion in list(zip(chosen["值"], chosen["排除值"])) + [(catch_all, np.nan)]:
        hit = text.str.contains(value, regex=True).fillna(False).astype(bool)
        if "-其他关键字-" in value:
            hit = ~hit
        elif isinstance(exclusion, str):
            hit &= ~text.str.contains(exclusion, regex=True).fillna(False).astype(bool)
        total = reports.loc[hit, "报告编码"].nunique()
        if total:
            out.append((value.split("|")[0], total))
    out.sort(key=lambda e: -e[1])
    return out


def stage4(df, k7, data30, rules):
    overall = df["风险评分-影响"].copy()
    imp, mon, bat = df["风险评分-影响"], df["风险评分-月份"], df["风险评分-批号"]
    overall = overall.where(~(mon >= bat), imp * mon)
    overall = overall.where(~(mon < bat), imp * bat)
    df["总体评分"] = rnd(overall)
    advice = pd.Series("", index=df.index)
    advice = advice.where(~(imp >= 3), advice + "●建议关注(影响范围)；")
    advice = advice.where(~(mon >= 3), advice + "●建议关注(当月数量异常)；")
    advice = advice.where(~(bat >= 3), advice + "●建议关注(高峰批号数量异常)。")
    df["评分说明"] = advice + df["评分说明"]
    df = df.sort_values(["总体评分", "风险评分-影响"], ascending=False, kind="stable", na_position="last").reset_index(drop=True)
    faults = [""] * len(df)
    by_reg = {reg: rows for reg, rows in data30.groupby(REG, sort=False)}
    for row in range(len(df)):
        if not df.at[row, "总体评分"] >= k7:
            break
        reports = by_reg[df.at[row, REG]]
        kind, category = df.at[row, "规整后品类"], df.at[row, "产品类别"]
        if kind != "N":
            choice, pattern = "特定品种", kind
        elif category in ("无源", "有源"):
            choice, pattern = "通用" + category, None
        else:
            choice, pattern = category, None
        found = psur_classes(reports, rules, choice, pattern)
        if found is not None:
            faults[row] = "".join("%s:%d;" % entry for entry in found)
    df["主要故障分类"] = faults
    out = df[WARNING_COLUMNS].copy()
    out["报表类型"] = "dfx_zhenghao"
    return out


def keti(data0, k, day, rules):
    data30, data365, df30 = stage1(data0, k, day)
    df30 = stage2(data30, df30, k)
    df30 = stage3(data365, df30)
    return stage4(df30, k["k7"], data30, rules)


def compare(ours, theirs):
    """The columns that differ between the two warning tables, with the first differing row."""
    diffs = {}
    if list(ours.columns) != list(theirs.columns) or len(ours) != len(theirs):
        return {"shape": (list(ours.columns), len(ours), list(theirs.columns), len(theirs))}
    for c in ours.columns:
        a, b = ours[c], theirs[c]
        if pd.api.types.is_numeric_dtype(a) and pd.api.types.is_numeric_dtype(b):
            a, b = a.to_numpy(dtype=float), b.to_numpy(dtype=float)
            bad = ~(np.isclose(a, b, rtol=1e-9, atol=1e-9) | (np.isnan(a) & np.isnan(b)))
        else:
            a = a.fillna("").astype(str).to_numpy()
            b = b.fillna("").astype(str).to_numpy()
            bad = a != b
        if bad.any():
            row = int(np.argmax(bad))
            diffs[c] = (int(bad.sum()), row, a[row], b[row])
    return diffs


def run_shape(name, folder, cpp):
    data0 = pd.read_csv(os.path.join(folder, "reports.csv"), dtype=str, keep_default_na=False, na_values=[""])
    for c in ("报告日期", "事件发生日期"):
        data0[c] = pd.to_datetime(data0[c])
    sheet = pd.read_csv(os.path.join(folder, "parameters.csv"), dtype=str, keep_default_na=False, na_values=[""])
    rules = pd.read_csv(os.path.join(folder, "rules.csv"), dtype=str, keep_default_na=False, na_values=[""])
    want = pd.read_csv(os.path.join(folder, "warning.csv"), dtype={c: str for c in KEYS + ["型号", "产品批号"]},
                       keep_default_na=False, na_values=[""])
    w = sheet["权重"]
    k = {"k%d" % (i + 1): float(w[i]) for i in range(7)}
    k.update({"k4v": sheet["值"][3], "k5v": sheet["值"][4], "k6v": sheet["值"][5],
              "k4t": w[3], "k5t": w[4], "k6t": w[5]})
    day = data0["报告日期"].max().normalize() if name != "synthetic" else pd.Timestamp(2024, 12, 30)
    got = keti(data0, k, day, rules)
    theirs = best_of(keti, data0, k, day, rules, repeat=1)
    diffs = compare(want, got.reset_index(drop=True))
    b = cpp[name]
    print("%-34s %12.1f %12.1f %7.1fx" % ("keti to warning table, " + name, b["real_time"], theirs, theirs / b["real_time"]))
    print("    products %d, classified %d, 30-day rows %d" % (b["products"], b["classified"], b["month_rows"]))
    if diffs:
        print("    columns that differ (rows differing, first row, C++... pandas):")
        for c, d in diffs.items():
            print("      %s: %s" % (c, d))
        return False
    print("    results equal: warning table (%d rows × %d columns)" % want.shape)
    return True


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "bench", "brenvo_warning_bench")
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run([bench, "--benchmark_format=json"],
                             env=dict(os.environ, VELTORA_BENCH_DIR=folder, VELTORA_BENCH_WRITE="1"),
                             capture_output=True, text=True, check=True)
        benchmarks = {b["name"].split("/iterations")[0].replace("/real_time", ""): b
                      for b in json.loads(run.stdout)["benchmarks"]}
        cpp = {"synthetic": benchmarks["BM_KetiToWarningTable"],
               "generated": benchmarks["BM_KetiOnTheImportedExport/generated"],
               "narratives": benchmarks["BM_KetiOnTheImportedExport/narratives"]}
        print("%-34s %12s %12s %8s" % ("step", "C++ ms", "pandas ms", "ratio"))
        equal = all([run_shape(name, os.path.join(folder, name), cpp) for name in ("synthetic", "generated", "narratives")])
    for name, bb in benchmarks.items():
        if not name.startswith("BM_Keti"):
            print("%-40s %10.1f ms (C++ only)" % (name, bb["real_time"]))
    peak = max(bb.get("peak_rss_MB", 0) for bb in benchmarks.values())
    print("peak memory: C++ %.0f MB, pandas %.0f MB" % (peak, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024))
    print("load average:", " ".join("%.2f" % x for x in os.getloadavg()))
    if not equal:
        sys.exit(1)


if __name__ == "__main__":
    main()
