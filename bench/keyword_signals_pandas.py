#!/usr/bin/python3
"""Runs keyword_signals_bench and the same steps in pandas on the data it writes, side by side.

The C++ program writes the cleaned 300,000-row device reports with their product structure, the
60-rule library and its own results as CSV into a temporary folder; this script times, in pandas,
the PSUR classification with the 60 rules, the keyword ROR table (raw grouping), the deep view,
the element counts, the advanced find, the term composition (mode 0) and the code composition with
its terms (mode 2), the suspected new reactions per registration number and the keyword risk by
month, checks that each result equals the C++ one, and prints both times, their ratio and both peak
memories. The pandas steps run in a process of their own, so that its peak holds the data and the
steps, as the C++ program's does, and not the checks.

    /usr/bin/python3 bench/keyword_signals_pandas.py [build/bench/keyword_signals_bench]
"""
import ast
import collections
import json
import os
import re
import resource
import subprocess
import sys
import tempfile

import numpy as np
import pandas as pd
from scipy.stats import norm
from scipy.stats import t as student_t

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
    return df[text.str.contains("破裂|断裂", regex=True)]


def composition(df):
    column = df["器械故障表现"].fillna("未填写").astype(str).str.replace("*", "", regex=False)
    return column.str.split(SPLIT).explode().value_counts(sort=True)


PRODUCT = ["上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号"]


def mean_std_ci(counts):
    n = counts.groupby(level=list(range(counts.index.nlevels - 1)), sort=False).agg(["mean", "std", "size"])
    error = n["std"] / np.sqrt(n["size"])
    quantile = np.where(n["size"] < 30, student_t.ppf(0.975, np.maximum(n["size"] - 1, 1)), norm.ppf(0.975))
    upper = (n["mean"] + quantile * error).where((n["size"] > 1) & (error != 0))
    return pd.DataFrame({"数量均值": n["mean"].round(2), "数量标准差": n["std"].round(2), "数量CI": upper})


def value_count_dicts(frame, keys, column):
    """One {value: count} mapping, largest count first, per combination of `keys`."""
    counted = frame.groupby(keys + [column], sort=False).size().rename("n").reset_index()
    counted = counted.sort_values(keys + ["n"], ascending=[True] * len(keys) + [False], kind="stable")
    out = {}
    for key, value, n in zip(counted[keys].itertuples(index=False, name=None), counted[column], counted["n"]):
        out.setdefault(key, {})[value] = n
    return pd.Series(out, dtype=object)


def keyword_risk(df, rules, period="事件发生月份"):
    reports = df.drop_duplicates("报告编码").reset_index(drop=True)
    reports["严重"] = reports["伤害"].eq("严重伤害")
    reports["死亡"] = reports["伤害"].eq("死亡")
    sizes = reports.groupby(PRODUCT).size()
    kept = sizes[sizes >= 3].reset_index(name="总数量")
    totals = reports.groupby(PRODUCT + [period]).size().rename("该元素总数量")
    texts = {}
    parts = []
    for scope, places, value, exclusion in zip(rules["适用范围"], rules["查找位置"], rules["值"], rules["排除值"]):
        applies = kept["产品名称"].str.contains(scope, regex=False) | kept["产品类别"].str.contains(scope, regex=False) | (scope == "通用")
        if not applies.any():
            continue
        if places not in texts:
            texts[places] = search_text(reports, list(dict.fromkeys(places.split("|"))))
        text = texts[places]
        hit = text.str.contains(value, regex=True).fillna(False).astype(bool)
        if isinstance(exclusion, str) and exclusion != "nan":
            hit &= ~text.str.contains(exclusion, regex=True).fillna(False).astype(bool)
        group_totals = kept[applies].set_index("注册证编号/曾用注册证编号")["总数量"]
        rows = reports[hit & reports["注册证编号/曾用注册证编号"].isin(group_totals.index)].copy()
        if len(rows) == 0:
            continue
        rows["关键字"] = value.split("|")[0]
        keys = PRODUCT + ["关键字"]
        part = rows.groupby(keys + [period]).agg(计数=(period, "count"), 严重伤害数=("严重", "sum"), 死亡数量=("死亡", "sum"),
                                                 单位个数=("单位名称", "nunique"))
        part["单位列表"] = value_count_dicts(rows, keys + [period], "单位名称")
        part = part.reset_index()
        part["证号总数"] = part["注册证编号/曾用注册证编号"].map(group_totals)
        whole = rows.groupby(keys).agg(证号关键字总数量=("关键字", "count"), 包含元素个数=(period, "nunique"))
        whole["包含元素"] = value_count_dicts(rows, keys, period)
        whole = whole.join(mean_std_ci(part.set_index(keys + [period])["计数"]))
        part = part.merge(whole.reset_index(), on=keys, how="left")
        part["关键字组合"], part["排除值"], part["关键字查找列"] = value, exclusion, places
        parts.append(part)
    result = pd.concat(parts, ignore_index=True)
    result = result.merge(totals.reset_index(), on=PRODUCT + [period], how="left")
    count = result["计数"]
    result["关键字数量比例"] = (count / result["该元素总数量"]).round(2)
    score = (3 * (count >= 3) + (count >= result["数量均值"] + result["数量标准差"]) + (count >= result["数量CI"])
             + ((result["关键字数量比例"] > 0.5) & (count >= 3)) + (result["严重伤害数"] >= 3) + (result["单位个数"] >= 3)
             + 10 * (result["死亡数量"] >= 1))
    result["风险评分"] = score + result["单位个数"] / 100
    result["报表类型"] = "keyword_findrisk" + period
    return result.sort_values("风险评分", ascending=False, kind="stable").reset_index(drop=True)


def risk_rows(table, parse):
    """The rows as comparable tuples, mappings as sets of items, decimals to 6 places."""
    def mapping(cell):
        return frozenset((ast.literal_eval(cell) if parse else cell).items())

    numbers = ["计数", "严重伤害数", "死亡数量", "单位个数", "证号总数", "证号关键字总数量", "包含元素个数", "该元素总数量"]
    decimals = ["数量均值", "数量标准差", "数量CI", "关键字数量比例", "风险评分"]
    columns = [table[c].astype(str) for c in PRODUCT + ["关键字", "事件发生月份"]]
    columns += [table[c].astype(float).astype(int) for c in numbers]
    columns += [table[c].astype(float).round(6).fillna(-1) for c in decimals]
    columns += [table["单位列表"].map(mapping), table["包含元素"].map(mapping)]
    return collections.Counter(zip(*columns))


def term_lists(frame, key):
    """Per key: the terms of the first row of each report code, counted, largest count first, equal
    counts in the order of their first occurrence, as (key, term, count) rows."""
    first = frame.drop_duplicates([key, "报告编码"])
    text = first["器械故障表现"].fillna("nan").astype(str)
    text = text.str.replace("（严重）", "", regex=False).str.replace("（一般）", "", regex=False)
    terms = text.str.split(SPLIT).explode()
    pieces = pd.DataFrame({"key": first[key].reindex(terms.index).to_numpy(), "term": terms.to_numpy(),
                           "at": np.arange(len(terms))})
    counted = pieces.groupby(["key", "term"], sort=False).agg(n=("at", "size"), at=("at", "min")).reset_index()
    counted = counted.sort_values(["key", "n", "at"], ascending=[True, False, True], kind="stable")
    lists = {}
    for k, term, n in zip(counted["key"], counted["term"], counted["n"]):
        lists.setdefault(k, []).append((term, int(n)))
    return lists


def new_reactions(df):
    key = "注册证编号/曾用注册证编号"
    products = df.groupby(PRODUCT)["报告编码"].nunique().rename("计数").reset_index()
    products = products.drop_duplicates(key).reset_index(drop=True)
    mark = df["报告类型-新的"]
    is_new = mark.notna() & mark.astype(str).str.contains("新", regex=False)
    known = df[df[key].notna()]
    lists_new, lists_old, lists_all = (term_lists(known[is_new], key), term_lists(known[~is_new], key), term_lists(known, key))

    def entry(term, n):
        return "%s:%d," % (repr(term), n)

    columns = {c: [] for c in ["所有不良反应", "关注建议", "疑似新的", "疑似旧的", "疑似新的（高敏）", "疑似旧的（高敏）"]}
    for k in products[key]:
        old_plain = "".join("'%s':%d," % (t, n) for t, n in lists_old.get(k, []))
        old_high_plain = "".join("'%s':%d," % (t, n) for t, n in lists_old.get(k, []) if n >= 2)
        marks, new, new_high = "", [], []
        for term, n in lists_new.get(k, []):
            bare = term.strip()
            if bare not in old_plain:
                new.append(entry(term, n))
                marks += "！" if n >= 3 else ""
                marks += "●" if n >= 5 else ""
            if bare not in old_high_plain and n >= 2:
                new_high.append(entry(term, n))
        columns["所有不良反应"].append("{" + "".join(entry(t, n) for t, n in lists_all.get(k, [])) + "}")
        columns["关注建议"].append(marks)
        columns["疑似新的"].append("{" + "".join(new) + "}")
        columns["疑似旧的"].append("{" + "".join(entry(t, n) for t, n in lists_old.get(k, [])) + "}")
        columns["疑似新的（高敏）"].append("{" + "".join(new_high) + "}")
        columns["疑似旧的（高敏）"].append("{" + "".join(entry(t, n) for t, n in lists_old.get(k, []) if n >= 2) + "}")
    for name, values in columns.items():
        products[name] = values
    products["报表类型"] = "dfx_zhenghao"
    evaluations = known.groupby([key, "报告单位评价"])["报告编码"].nunique().unstack(fill_value=0)
    evaluations["All"] = known.groupby(key)["报告编码"].nunique()
    products = products.merge(evaluations.reset_index(), on=key, how="left")
    return products.sort_values("计数", ascending=False, kind="stable").reset_index(drop=True)


def pinzhong_codes(df, workbook):
    custom = pd.read_excel(workbook, sheet_name="my", dtype=str)
    simple = pd.read_excel(workbook, sheet_name="simple", dtype=str)
    column = df["注册证编号/曾用注册证编号"].fillna("未填写").astype(str)
    pieces = column.str.split(SPLIT).explode().value_counts()
    terms = pd.concat([custom, simple], ignore_index=True).drop_duplicates("code")
    per = pieces.rename_axis("code").reset_index(name="计数").merge(terms, on="code", how="left")
    per["code构成比(%)"] = (per["计数"] * 100 / per["计数"].sum()).round(2)
    socs = per.groupby("SOC")["计数"].sum().sort_values(ascending=False, kind="stable").rename("SOC计数").reset_index()
    socs["soc构成比(%)"] = (socs["SOC计数"] * 100 / socs["SOC计数"].sum()).round(2)
    return per.merge(socs, on="SOC", how="left")


def load(folder):
    def read(name, **options):
        return pd.read_csv(os.path.join(folder, name), dtype=str, keep_default_na=False, **options)

    return (read("reports.csv", na_values=[""]), read("rules60.csv", na_values=[""]), read("drug_reports.csv", na_values=[""]),
            os.path.join(folder, "share_lumo_brenvo_药品规整-SOC-Meddra库.xlsx"))


def steps(df, rules, drugs, workbook):
    return [("PSUR (60 rules)", "BM_Psur/rules60:1", lambda: psur(df, rules)),
            ("ROR raw", "BM_RorRaw", lambda: ror_raw(df, rules)),
            ("deep view", "BM_DeepView", lambda: deep_view(df)),
            ("element counts", "BM_ElementCounts", lambda: elements(df)),
            ("find", "BM_Find", lambda: find(df)),
            ("composition (mode 0)", "BM_Pinzhong/mode:0", lambda: composition(df)),
            ("codes (mode 2)", "BM_Pinzhong/mode:2", lambda: pinzhong_codes(df, workbook)),
            ("new reactions", "BM_NewReactions", lambda: new_reactions(drugs)),
            ("keyword risk by month", "BM_KeywordRiskByMonth", lambda: keyword_risk(df, rules))]


def time_steps(folder):
    """The pandas side alone, in a process of its own, so that its peak holds the data and the steps
    (as the C++ program's holds its data and its steps), not the checks."""
    times = {name: best_of(fn, repeat=1) for _, name, fn in steps(*load(folder))}
    print(json.dumps({"times": times, "peak": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}))


def check(folder, cpp):
    df, rules, drugs, workbook = load(folder)

    def read(name, **options):
        return pd.read_csv(os.path.join(folder, name), dtype=str, **options)

    checks = {}
    want = read("psur60.csv")
    got = psur(df, rules)
    checks["psur"] = {k: v[0] for k, v in got.items()} == dict(zip(want["关键字标记"], want["总数量"].astype(int)))
    want = read("ror_raw.csv")
    checks["ror"] = ror_raw(df, rules) == sorted(zip(want["产品类别"], want["注册证编号/曾用注册证编号"], want["特定关键字"], want["四分表"]))
    want = read("deep_view.csv")
    checks["deep"] = deep_view(df).to_dict() == dict(zip(want["产品名称"], want["计数"].astype(int)))
    want = read("elements.csv")
    checks["elements"] = {k: v for k, v in elements(df).items() if v} == dict(zip(want["index"], want["计数"].astype(int)))
    checks["find"] = len(find(df)) == cpp["BM_Find"]["rows"]
    want = read("pinzhong0.csv", keep_default_na=False)
    checks["composition"] = composition(df).to_dict() == dict(zip(want["index"], want["计数"].astype(int)))
    want = read("pinzhong2.csv", keep_default_na=False)
    got = pinzhong_codes(df, workbook)
    checks["codes (mode 2)"] = (dict(zip(got["code"], zip(got["计数"], got["PT"], got["SOC"], got["SOC计数"])))
                                == dict(zip(want["code"], zip(want["计数"].astype(int), want["PT"], want["SOC"],
                                                              want["SOC计数"].astype(int)))))
    want = read("new_reactions.csv", keep_default_na=False)
    got = new_reactions(drugs).astype(str)
    checks["new reactions"] = (list(got.columns) == list(want.columns)
                               and got.set_index("注册证编号/曾用注册证编号").sort_index().equals(
                                   want.set_index("注册证编号/曾用注册证编号").sort_index()))
    want = read("keyword_risk.csv", keep_default_na=False, na_values=[""])
    checks["keyword risk"] = risk_rows(keyword_risk(df, rules), False) == risk_rows(want, True)
    return checks


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--steps":
        time_steps(sys.argv[2])
        return
    here = os.path.dirname(os.path.abspath(__file__))
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "bench", "keyword_signals_bench")
    with tempfile.TemporaryDirectory() as folder:
        # One run writes the data and the results; the times and the peak come from a second run that
        # writes nothing (writing the large results would count in its peak).
        subprocess.run([bench, "--benchmark_format=json"],
                       env=dict(os.environ, VELTORA_BENCH_DIR=folder, VELTORA_BENCH_WRITE="1"),
                       capture_output=True, text=True, check=True)
        run = subprocess.run([bench, "--benchmark_format=json"], env=dict(os.environ, VELTORA_BENCH_DIR=folder),
                             capture_output=True, text=True, check=True)
        cpp = {b["name"].split("/iterations")[0]: b for b in json.loads(run.stdout)["benchmarks"]}
        pandas_side = json.loads(subprocess.run([sys.executable, os.path.abspath(__file__), "--steps", folder],
                                                capture_output=True, text=True, check=True).stdout)
        print("%-22s %12s %12s %8s" % ("step", "C++ ms", "pandas ms", "ratio"))
        for label, name, _ in steps(None, None, None, None):
            ours = cpp[name]["real_time"]
            theirs = pandas_side["times"][name]
            print("%-22s %12.1f %12.1f %7.1fx" % (label, ours, theirs, theirs / ours))
        for name, b in cpp.items():
            if name not in pandas_side["times"]:
                print("%-40s %10.1f ms (C++ only)" % (name, b["real_time"]))
        peak = max(b.get("peak_rss_MB", 0) for b in cpp.values())
        print("peak memory: C++ %.0f MB, pandas %.0f MB" % (peak, pandas_side["peak"]))
        checks = check(folder, cpp)
        print("results equal:", checks)
        if not all(checks.values()):
            sys.exit(1)


if __name__ == "__main__":
    main()
