#!/usr/bin/python3
"""Runs the device and drug PSUR pipelines and the new-reaction detection by registration number in
pandas, with vectorised column operations and the products indexed once per run, on the same
300,000-row generated exports as bench/psur_bench.cpp; checks that both give the same value counts
of the result columns and prints both timings, their ratio and the peak memory of each process.

Usage: bench/psur_pandas.py [--build-dir build] [--data FOLDER] [--repeat 1]
Needs Debian's python3-pandas (scripts/install-deps --bench) and a built build/bench/bench_psur
and build/bench/export_data.
"""
import argparse
import os
import re
import resource
import subprocess
import sys

import numpy as np
import pandas as pd

from bench_common import best_of, cpp_benchmarks, run_folder
from cleaning_pandas import CODES, DEVICE_DATES, DRUG_DATES, compare, device_trail, drug_trail

ROWS = 300000
SEED = 1
REACTION = "不良反应名称（规整）"
IMDRF = ["IMDRF|未维护产品|无源|有源|诊断试剂", "IMDRF|未维护产品|有源", "IMDRF|未维护产品|无源", "IMDRF|未维护产品|诊断试剂"]
OWN = ["无源", "有源", "体外诊断试剂"]
PLACEHOLDER = "XXX---XXXXXXXXX---XXXXX"
NO_LIBRARY = "标准库内无相关药品无法比对"

OPERATIONS = [
    ("BM_DevicePipeline", "device pipeline"),
    ("BM_DrugPipeline", "drug pipeline"),
    ("BM_DetectByNumber", "detection by 证号"),
]


def text(series):
    return series.astype(str)


def append_marks(out, has, hit, mark):
    both = hit & has
    out = out.where(~both, out + ";" + mark)
    out = out.where(~(hit & ~has), mark)
    return out, has | hit


# ---- device pipeline ----------------------------------------------------------------------------

def device_pipeline(device, rules, params, products):
    imdrf = rules["适用范围"].str.contains("IMDRF", regex=False, na=False).any()
    guize = rules[rules["适用范围"].isin(IMDRF if imdrf else OWN)].reset_index(drop=True).fillna(PLACEHOLDER)
    df = device_trail(device)
    df["医院填写的信息"] = (text(df["器械故障表现"]) + text(df["伤害表现"]) + text(df["使用过程"]) +
                        text(df["事件原因分析描述"]) + text(df["初步处置情况"]))
    patterns = (str(params["值"][3]) + "|" + str(params["值"][4])).split("|")
    words, has = pd.Series("", index=df.index), pd.Series(False, index=df.index)
    for pattern in patterns:
        words, has = append_marks(words, has, df["医院填写的信息"].str.contains(pattern, regex=True), pattern)
    df["敏感词"] = words
    df["产品类别"] = df["产品类别"].fillna("未维护产品")
    faults = df["器械故障表现"]
    df["器械故障表现"] = faults.where(~(faults.isna() | faults.isin(["无", "没有", "", "None"])), "无故障或未填写故障")
    marks, has = pd.Series("", index=df.index), pd.Series(False, index=df.index)
    for _, rule in guize.iterrows():
        scope = df[rule["适用范围列"]].str.contains(rule["适用范围"], regex=True, na=False)
        hit = pd.Series(False, index=df.index)
        for column in rule["查找位置"].split("|"):
            cell = df[column]
            found = cell.str.contains(rule["值"], regex=True, na=False)
            if rule["排除值"] != PLACEHOLDER:
                found &= ~cell.str.contains(rule["排除值"], regex=True, na=False)
            hit |= found
        marks, has = append_marks(marks, has, hit & scope, rule["值"].split("|")[0])
    df["通用故障表现"] = marks.where(has, "其他")
    df = df.drop(columns=[c for c in products.columns if c != "产品名称" and c in df.columns])
    df = df.merge(products, on="产品名称", how="left")
    for column in ["产品大类", "一级类别", "二级类别"]:
        df[column] = df[column].fillna("-未分类-")
    df["是否已清洗"] = "是"
    return df


# ---- drug pipeline ------------------------------------------------------------------------------

def expand(df, column, sep):
    d = df.reset_index(drop=True)
    d[column] = d[column].where(d[column].map(lambda v: isinstance(v, str)), None).str.split(sep, regex=False)
    d = d.explode(column)
    d = d[d[column].notna()]
    d["groupby_column_0"] = d.index
    d = d[[column] + [c for c in d.columns if c != column]]
    return d.reset_index(drop=True)


def drug_pipeline(drug, info, normalisation, meddra, special):
    df = drug_trail(drug)
    lib = info.rename(columns={"通用名称": "通用名称（历史匹配规整）", "剂型": "剂型（历史匹配规整）"})
    lib = lib[["通用名称（历史匹配规整）", "药品分类", "最主要的一个活性成分", "剂型（历史匹配规整）"]]
    lib = lib.drop_duplicates("通用名称（历史匹配规整）").rename(columns={"通用名称（历史匹配规整）": "通用名称"})
    df = df.merge(lib, on="通用名称", how="left")
    df = expand(expand(df, REACTION, ";"), REACTION, "；")
    df = df.merge(normalisation[["不良反应名称AI", "AI初步规整PT"]], left_on=REACTION, right_on="不良反应名称AI", how="left")
    df = df.drop(columns=["不良反应名称AI"])
    df["AI初步规整PT"] = df["AI初步规整PT"].fillna(df[REACTION])
    df = df.drop(columns=[REACTION])
    df = expand(expand(df, "AI初步规整PT", "；"), "AI初步规整PT", ";")
    primary = normalisation[normalisation["主SOC"] == "Y"][["AI初步规整PT", "code", "PT", "HLT", "HLGT", "SOC"]]
    df = df.merge(primary.drop_duplicates("AI初步规整PT"), on="AI初步规整PT", how="left")
    df["code"] = df["code"].astype(str)
    df = df.rename(columns={"AI初步规整PT": REACTION})
    levels = ["PT", "HLT", "HLGT", "SOC"]
    for level in levels:
        df["__initial_" + level] = df[level]
    df = df.drop(columns=["code"] + levels)
    df = df.merge(meddra, left_on=REACTION, right_on="PT", how="left")
    df["SOC"] = df["SOC"].fillna("其他（未规整）")
    matched = df["PT"].notna()
    for level in ["PT", "HLT", "HLGT"]:
        df[level] = df[level].fillna(df["__initial_" + level])
    take = ~matched & df["__initial_SOC"].notna()
    df.loc[take, "SOC"] = df.loc[take, "__initial_SOC"]
    df = df.drop(columns=["__initial_" + level for level in levels])
    df["用量（规整后）"] = df["用量"]
    df["用量单位（规整后）"] = df["用量单位"]
    grams = df["用量单位（规整后）"].isin(["g", "克"])
    df.loc[grams, "用量（规整后）"] = df.loc[grams, "用量（规整后）"] * 1000
    df.loc[df["用量单位（规整后）"].isin(["g", "克", "毫克"]), "用量单位（规整后）"] = "mg"
    df["用法用量"] = (text(df["用量（规整后）"]) + text(df["用量单位（规整后）"]) + " " + text(df["用法-日"]) + "日" +
                  text(df["用法-次"]) + "次")
    special_hit = df[REACTION].str.contains(special, regex=True, na=False)
    df["重点关注"] = np.where(special_hit, "重点关注", "")
    df["疑似新的ADR"] = "未载入说明书"
    df["SOC"] = df["SOC"].fillna("其他（未规整）")
    df["重点关注ADR"] = df[REACTION].where(df["重点关注"] == "重点关注")
    df["是否已清洗"] = "是"
    return df


# ---- detection by registration number -----------------------------------------------------------

ITEM = re.compile("([^（]+)（(\\d+)）")


def count_list(counts):
    return "、".join(f"{k}（{v}）" for k, v in counts)


def filter_lists(df2, n):
    kept = []
    for cell in df2["不良反应"].astype(str):
        items = [(name, int(count)) for name, count in ITEM.findall(cell) if int(count) >= n]
        kept.append("、".join(f"{name}（{count}）" for name, count in items).replace("、、", "、") if items else None)
    df2 = df2.assign(不良反应=kept)
    return df2[df2["不良反应"].notna()].reset_index(drop=True)


def joined_by_key(keys, values):
    out = {}
    for key, value in zip(keys, values):
        if pd.isna(key):
            continue
        parts = out.setdefault(key, [])
        if not pd.isna(value):
            parts.append(str(value))
    return {k: "|".join(v) for k, v in out.items()}


def extract_keyword(reaction):
    for keyword in ["疹", "痒", "肝", "肾", "白细胞", "血小板", "粒细胞", "红细胞"]:
        if keyword in reaction:
            return keyword
    return reaction


def dicts_by_group(df, keys, column):
    counts = df.groupby(keys + [column], sort=False).size()
    out = {}
    for index, count in counts.items():
        out.setdefault(index[:-1], {})[index[-1]] = count
    return out


def detect_by_number(df, info, special_keys, n=1):
    df = df.copy()
    history = df[df["报告类型-新的"] != "新的"][["-注册证备案证", "报告编码", REACTION]]
    history = history.drop_duplicates(["-注册证备案证", "报告编码", REACTION])
    lists = history.groupby("-注册证备案证")[REACTION].agg(lambda s: count_list(s.value_counts().items()))
    df2 = filter_lists(lists.reset_index().rename(columns={"-注册证备案证": "批准文号", REACTION: "不良反应"}), n)

    known = joined_by_key(df2["批准文号"], df2["不良反应"])
    expected = joined_by_key(info["注册证备案证"], info["预期不良反应（历史数据）"])
    label = joined_by_key(info["注册证备案证"], info["不良反应AI"])
    keys = df["-注册证备案证"].tolist()
    reactions = df[REACTION].tolist()
    new, not_new, key_flags, not_label, not_expected = [], [], [], [], []
    for key, reaction in zip(keys, reactions):
        history_text = known.get(key) if not pd.isna(key) else None
        reaction_text = str(reaction) if not (isinstance(reaction, float) and np.isnan(reaction)) else "nan"
        if history_text is None:
            new.append(reaction)
            not_new.append(None)
        elif reaction_text in history_text:
            new.append(None)
            not_new.append(reaction)
        else:
            new.append(reaction)
            not_new.append(None)
        stripped = reaction_text.strip()
        key_flags.append(stripped if stripped and any(k in stripped for k in special_keys) else None)
        if not stripped:
            not_label.append(None)
            not_expected.append(None)
            continue
        in_library = not pd.isna(key) and key in expected
        if not in_library:
            not_label.append(NO_LIBRARY)
            not_expected.append(NO_LIBRARY)
            continue
        not_label.append(None if extract_keyword(stripped) in label[key] else stripped)
        not_expected.append(None if stripped in expected[key] else stripped)
    flags = {"疑似新的不良反应": new, "疑似非新的不良反应": not_new, "重点关注的不良反应": key_flags,
             "不在说明书集的不良反应": not_label, "不在历史库中的不良反应": not_expected}
    for name, values in flags.items():
        df[name] = values

    groups = ["-注册人备案人", "产品类别", "-产品名称", "-注册证备案证"]
    rows = df[df["-注册证备案证"] != "-未填写-"].drop_duplicates(["-注册证备案证", "报告编码", REACTION])
    counted = rows.dropna(subset=groups + ["-伤害"])
    by_harm = counted.pivot_table(index=groups, columns="-伤害", values="报告编码", aggfunc="nunique")
    by_harm.columns = ["报告编码" + str(c) for c in by_harm.columns]
    result = by_harm.reset_index()
    result["报告编码合计"] = counted.groupby(groups)["报告编码"].nunique().values
    totals = {"-注册人备案人": "合计", "产品类别": "", "-产品名称": "", "-注册证备案证": "",
              "报告编码合计": counted["报告编码"].nunique()}
    result = pd.concat([result, pd.DataFrame([totals])], ignore_index=True)
    multi = [REACTION] + list(flags)
    for name in multi:
        per_group = dicts_by_group(rows.dropna(subset=groups), groups, name)
        cells = [per_group.get(tuple(row), {}) for row in result[groups].itertuples(index=False)]
        cells[-1] = rows[name].value_counts().to_dict()
        result[name] = cells
    result["构成比"] = (result["报告编码合计"] / result["报告编码合计"].iloc[-1] * 100).round(2)
    result = result.sort_values("构成比", ascending=False, kind="stable")
    result["新的评分"] = result["疑似新的不良反应"].map(lambda d: 3 if any(v >= 3 for v in d.values()) else 0)
    result["重点关注评分"] = result["重点关注的不良反应"].map(lambda d: 2 if any(v >= 1 for v in d.values()) else 0)
    result["总评分"] = result["新的评分"] + result["重点关注评分"]
    result = result.sort_values(["总评分", "报告编码合计"], ascending=False, kind="stable").reset_index(drop=True)
    return result, df


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--data", help="folder of the run's files (kept); a fresh temporary one by default")
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    bench_dir = os.path.join(args.build_dir, "bench")
    args.data = run_folder(args.data)
    for kind in ["device", "drug"]:
        path = os.path.join(args.data, f"{kind}.csv")
        if not os.path.exists(path):
            subprocess.run([os.path.join(bench_dir, "export_data"), kind, str(ROWS), str(SEED), path], check=True)

    # The C++ side first, in its own process; it writes its result digests.
    cpp, cpp_peak = cpp_benchmarks(os.path.join(bench_dir, "bench_psur"), args.data)

    library = lambda name: pd.read_csv(os.path.join(top, "data", "library", name + ".tsv"), sep="\t", dtype=str,
                                       keep_default_na=False, na_values=[""])
    sheet = lambda path: pd.read_csv(os.path.join(top, "data", "defaults", "资源库", path), sep="\t",
                                     keep_default_na=False, na_values=[""]).rename(columns=lambda c: c.removesuffix(":n"))
    device = pd.read_csv(os.path.join(args.data, "device.csv"), dtype=CODES, parse_dates=DEVICE_DATES,
                         keep_default_na=False, na_values=[""])
    drug = pd.read_csv(os.path.join(args.data, "drug.csv"), dtype=CODES, parse_dates=DRUG_DATES,
                       keep_default_na=False, na_values=[""])
    drug["报告类型-新的"] = drug["报告类型-新的"].fillna("")
    rules = library("lumo_器械规整-SOC-关键词")
    params = sheet("lumo_WarningParameters.xlsx.d/1-器械.tsv")
    products = library("lumo_器械规整-品种信息库-测试")
    info = library("lumo_药品规整-药品信息库")
    normalisation = library("lumo_药品规整-不良反应名称规整-AI")
    meddra = sheet("share_lumo_brenvo_药品规整-SOC-Meddra库.xlsx.d/1-simple.tsv")
    special_trail = library("lumo_药品规整-基础清洗-扩行后")
    special = re.search(r"'include_str': '([^']*)'", special_trail["参数"][0]).group(1)
    special_keys = library("lumo_药品规整-重点关注")["重点关注库"].tolist()

    device_result = device_pipeline(device, rules, params, products)
    drug_result = drug_pipeline(drug, info, normalisation, meddra, special)
    detected, flagged = detect_by_number(drug_result, info, special_keys)
    compare("device", device_result, args.data)
    compare("drug", drug_result, args.data)
    compare("detect", detected, args.data)
    compare("flags", flagged, args.data)

    functions = {
        "BM_DevicePipeline": lambda: device_pipeline(device, rules, params, products),
        "BM_DrugPipeline": lambda: drug_pipeline(drug, info, normalisation, meddra, special),
        "BM_DetectByNumber": lambda: detect_by_number(drug_result, info, special_keys),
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
