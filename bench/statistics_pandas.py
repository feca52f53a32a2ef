#!/usr/bin/python3
"""Runs the steps of bench/statistics_bench.cpp in pandas on the same generated data, one process per
step (so each peak memory is that step's), and prints both timings, their ratio and both peaks.
The pandas side does what brenvo's original steps do: the common cleaning stage as whole-column
assignments with the harm merge visiting each row, and the grouped statistics as groupby
aggregations with the counting helpers (count of one value, value-count mapping) as group
functions.

Usage: bench/statistics_pandas.py [--build-dir build] [--data FOLDER] [--repeat 3]
(FOLDER holds the generated CSVs, written by the C++ program when missing; default below.)
Needs Debian's python3-pandas and a built build/bench/statistics_bench.
"""
import argparse
import json
import os
import resource
import subprocess
import sys

from bench_common import best_of, run_folder

TEXT = {"报告编码": str, "产品批号": str, "型号": str, "规格": str}


def STAT_countpx(x, y):
    return (x == y).sum()


def STAT_countx(x):
    return x.value_counts().to_dict()


def read(pd, name, folder):
    df = pd.read_csv(f"{folder}/{name}.csv", dtype=TEXT, keep_default_na=False, na_values=[""], low_memory=False)
    for column in ["报告日期", "事件发生日期", "发现或获知日期", "审核日期"]:
        if column in df.columns:
            df[column] = pd.to_datetime(df[column], errors="coerce")
    return df


def clean_qx(pd, df):
    df = df.copy()
    if "使用单位、经营企业所属监测机构" not in df.columns and "监测机构" not in df.columns:
        df["使用单位、经营企业所属监测机构"] = "本地"
    if "上市许可持有人名称" not in df.columns:
        df["上市许可持有人名称"] = df["单位名称"]
    if "注册证编号/曾用注册证编号" not in df.columns:
        df["注册证编号/曾用注册证编号"] = df["注册证编号"]
    for column in ["事件原因分析描述", "初步处置情况"]:
        if column not in df.columns:
            df[column] = "  "
    df = df.rename(columns={"使用单位、经营企业所属监测机构": "监测机构"})
    df["报告编码"] = df["报告编码"].astype(str)
    for column in ["产品批号", "型号", "规格"]:
        df[column] = df[column].where(df[column].isna(), df[column].astype(str))
    for column in ["注册证编号/曾用注册证编号", "产品批号"]:
        df[column] = df[column].str.replace("(", "（", regex=False).str.replace(")", "）", regex=False).str.replace("*", "※", regex=False)
    df["产品名称"] = df["产品名称"].str.replace("*", "※", regex=False)
    df["报告分数"] = 0
    for column in ["上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号", "产品批号", "型号", "规格"]:
        df[column] = df[column].fillna("-未填写-")
    df["伤害与评价"] = df["伤害"] + df["持有人报告状态"]
    df["注册证备份"] = df["注册证编号/曾用注册证编号"]
    for prefix, column in [("报告", "报告日期"), ("事件发生", "事件发生日期")]:
        df[column] = pd.to_datetime(df[column], errors="coerce")
        df[prefix + "月份"] = df[column].dt.to_period("M").astype(str)
        df[prefix + "季度"] = df[column].dt.to_period("Q").astype(str)
        df[prefix + "年份"] = df[column].dt.to_period("Y").astype(str)
    df["发现或获知日期"] = pd.to_datetime(df["发现或获知日期"], errors="coerce")
    df["时隔"] = (df["发现或获知日期"] - df["事件发生日期"]).astype(str)
    df["报告时限"] = (df["报告日期"] - df["发现或获知日期"]).dt.days
    df["超时标记"] = None
    df.loc[(df["伤害"] == "严重伤害") & (df["报告时限"] > 20), "超时标记"] = 1
    df.loc[(df["伤害"] == "其他") & (df["报告时限"] > 30), "超时标记"] = 1
    df.loc[(df["伤害"] == "死亡") & (df["报告时限"] > 7), "超时标记"] = 1
    df["有效报告"] = None
    df.loc[df["经营企业使用单位报告状态"] == "审核通过", "有效报告"] = 1
    df["年龄"] = df["年龄"].replace("未填写", -1).fillna(-1).astype(float)
    df["性别"] = df["性别"].fillna("未填写")
    df["年龄段"] = "未填写"
    if "年龄类型" in df.columns:
        months = (df["年龄类型"] == "月") & (df["年龄"] != -1)
        df.loc[months, "年龄"] = df.loc[months, "年龄"] / 12
        df.loc[months, "年龄类型"] = "岁"
        days = (df["年龄类型"] == "天") & (df["年龄"] != -1)
        df.loc[days, "年龄"] = df.loc[days, "年龄"] / 365
        df.loc[days, "年龄类型"] = "岁"
    df.loc[df["年龄"] < 5, "年龄段"] = "0-婴幼儿（0-4）"
    df.loc[df["年龄"] >= 5, "年龄段"] = "1-少儿（5-14）"
    df.loc[df["年龄"] >= 15, "年龄段"] = "2-青壮年（15-44）"
    df.loc[df["年龄"] >= 45, "年龄段"] = "3-中年期（45-64）"
    df.loc[df["年龄"] >= 65, "年龄段"] = "4-老年期（≥65）"
    df.loc[df["年龄"] == -1, "年龄段"] = "未填写"
    try:
        df["综合伤害"] = df[["伤害", "伤害.1"]].apply(lambda row: row.dropna().iloc[-1] if row.notna().any() else None, axis=1)
        df = df.rename(columns={"伤害": "伤害（医院上报）"}).rename(columns={"综合伤害": "伤害"})
    except KeyError:
        pass
    df["规整后品类"] = "N"
    df["注册证编号/曾用注册证编号"] = df["注册证编号/曾用注册证编号"].fillna("未填写")
    df["数据清洗完成标记"] = "是"
    return df


def rate(part, whole):
    return (part / whole.where(whole != 0) * 100).round(2)


def grouped_counts(pd, d, keys, distinct, count_name, list_name, sum_count):
    g = d.groupby(keys).agg(
        报告数量=("注册证编号/曾用注册证编号", "count"),
        审核通过数=("有效报告", "sum"),
        严重伤害数=("伤害", lambda x: STAT_countpx(x.values, "严重伤害")),
        死亡数量=("伤害", lambda x: STAT_countpx(x.values, "死亡")),
        超时报告数=("超时标记", lambda x: STAT_countpx(x.values, 1)),
        有源=("产品类别", lambda x: STAT_countpx(x.values, "有源")),
        无源=("产品类别", lambda x: STAT_countpx(x.values, "无源")),
        体外诊断试剂=("产品类别", lambda x: STAT_countpx(x.values, "体外诊断试剂")),
        三类数量=("管理类别", lambda x: STAT_countpx(x.values, "Ⅲ类")),
        **{count_name: (distinct, "nunique"), list_name: (distinct, STAT_countx)},
        报告季度=("报告季度", STAT_countx),
        报告月份=("报告月份", STAT_countx),
        报告分数=("报告分数", "mean"),
    ).sort_values(by="报告数量", ascending=False).reset_index()
    sums = ["报告数量", "审核通过数", "严重伤害数", "死亡数量", "超时报告数", "有源", "无源", "体外诊断试剂", "三类数量"]
    if sum_count:
        sums.append(count_name)
    total = {column: g[column].sum() for column in sums}
    total[keys[0]] = "合计"
    g = pd.concat([g, pd.DataFrame([total])], ignore_index=True)
    g["报告分数"] = g["报告分数"].round(2)
    g["严重比"] = rate(g["严重伤害数"] + g["死亡数量"], g["报告数量"])
    g["Ⅲ类比"] = rate(g["三类数量"], g["报告数量"])
    g["超时比"] = rate(g["超时报告数"], g["严重伤害数"] + g["死亡数量"])
    rows = g[keys[0]] != "合计"
    weights = g.loc[rows, "报告数量"]
    g.loc[~rows, "报告分数"] = round((g.loc[rows, "报告分数"] * weights).sum() / weights.sum(), 2)
    return g


def df_org(pd, df):
    g = grouped_counts(pd, df.drop_duplicates("报告编码"), ["监测机构"], "单位名称", "单位个数", "单位列表", True)
    g["报表类型"] = "dfx_org监测机构"
    return g


def df_user(pd, df):
    df = df.copy()
    df["医疗机构类别"] = df["医疗机构类别"].fillna("未填写")
    g = grouped_counts(pd, df.drop_duplicates("报告编码"), ["监测机构", "单位名称", "医疗机构类别"], "产品名称", "产品数量", "产品清单", False)
    g["报表类型"] = "dfx_user"
    return g


def recent30(pd, df, keys):
    recent = df[df["报告日期"] > pd.Timestamp("2025-01-01") - pd.Timedelta(days=30)].drop_duplicates("报告编码")
    r = recent.groupby(keys).agg(
        最近30天报告数=("报告编码", "nunique"),
        最近30天报告严重伤害数=("伤害", lambda x: STAT_countpx(x.values, "严重伤害")),
        最近30天报告死亡数量=("伤害", lambda x: STAT_countpx(x.values, "死亡")),
        最近30天报告单位个数=("单位名称", "nunique")).reset_index()
    r["最近30天风险评分"] = basic_risk(r, "最近30天报告数", "最近30天报告严重伤害数", "最近30天报告死亡数量", "最近30天报告单位个数")
    return r


def basic_risk(t, a, b, c, d):
    score = ((t[a] >= 3) & (t[b] >= 1) | (t[a] >= 5)) * 5 + (t[b] >= 3) * 1 + (t[c] >= 1) * 10
    return score + t[d] / 100


def product_table(pd, df, groups, count_name, listed, recent_keys, tag):
    aggs = {count_name: ("报告编码", "nunique")}
    for column, stem in listed:
        aggs[stem + "个数"] = (column, "nunique")
        aggs[stem + "列表"] = (column, STAT_countx)
    counted = df.groupby(groups).agg(**aggs).sort_values(by=count_name, ascending=False).reset_index()
    first = df.drop_duplicates("报告编码")
    level = first.groupby(groups).agg(
        严重伤害数=("伤害", lambda x: STAT_countpx(x.values, "严重伤害")),
        死亡数量=("伤害", lambda x: STAT_countpx(x.values, "死亡")),
        单位个数=("单位名称", "nunique"),
        单位列表=("单位名称", STAT_countx),
        待评价数=("持有人报告状态", lambda x: STAT_countpx(x.values, "待评价")),
        严重伤害待评价数=("伤害与评价", lambda x: STAT_countpx(x.values, "严重伤害待评价"))).reset_index()
    out = pd.merge(counted, level, on=groups, how="left")
    out["风险评分"] = basic_risk(out, count_name, "严重伤害数", "死亡数量", "单位个数")
    out = pd.merge(out, recent30(pd, df, recent_keys), on=recent_keys, how="left")
    for column in ["最近30天报告数", "最近30天报告严重伤害数", "最近30天报告死亡数量", "最近30天报告单位个数", "最近30天风险评分"]:
        out[column] = out[column].fillna(0).astype(int)
    out["报表类型"] = tag
    return out


def df_zhenghao(pd, df):
    return product_table(pd, df, ["上市许可持有人名称", "产品类别", "规整后品类", "产品名称", "注册证编号/曾用注册证编号"], "证号计数",
                         [("产品批号", "批号"), ("型号", "型号"), ("规格", "规格")], ["注册证编号/曾用注册证编号"], "dfx_zhenghao")


def df_pihao(pd, df):
    return product_table(pd, df, ["上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号", "产品批号"], "批号计数",
                         [("型号", "型号"), ("规格", "规格")], ["注册证编号/曾用注册证编号", "产品批号"], "dfx_pihao")


def df_chiyouren(pd, df):
    df = df.copy()
    waiting = df["持有人报告状态"] == "待评价"
    df["总报告数"] = df["报告编码"]
    df["总待评价数量"] = df["报告编码"].where(waiting)
    df["严重伤害报告数"] = df["报告编码"].where(df["伤害"] == "严重伤害")
    df["严重伤害待评价数量"] = df["报告编码"].where(waiting & (df["伤害"] == "严重伤害"))
    df["其他待评价数量"] = df["报告编码"].where(waiting & (df["伤害"] == "其他"))
    marks = ["总报告数", "总待评价数量", "严重伤害报告数", "严重伤害待评价数量", "其他待评价数量"]
    g = df.groupby("上市许可持有人名称")[marks].nunique().reset_index()
    g["严重伤害待评价比例"] = (g["严重伤害待评价数量"] / g["严重伤害报告数"].where(g["严重伤害报告数"] != 0) * 100).round(2).fillna(0).astype(int)
    g["总待评价比例"] = (g["总待评价数量"] / g["总报告数"].where(g["总报告数"] != 0) * 100).round(2).fillna(0).astype(int)
    g = g.sort_values(by=["总报告数", "总待评价比例"], ascending=[False, False], kind="stable")
    if "场所名称" in df.columns:
        audit = pd.to_datetime(df["审核日期"].where(df["审核日期"].astype(str) != "未填写"), errors="coerce")
        days = (pd.Timestamp("2025-01-01") - audit).dt.days
        left = 45 - days
        serious = waiting & (df["伤害"] == "严重伤害")
        columns = {"待评价且超出当前日期45天（严重）": serious & (days > 45),
                   "待评价且超出当前日期45天（其他）": waiting & (df["伤害"] == "其他") & (days > 45),
                   "待评价且超出当前日期30天（死亡）": waiting & (df["伤害"] == "死亡") & (days > 30)}
        for low, high, name in [(0, 1, "1天"), (1, 3, "1-3天"), (3, 5, "3-5天"), (5, 10, "5-10天"), (10, 20, "10-20天"),
                                (20, 30, "20-30天"), (30, 45, "30-45天")]:
            columns["严重待评价且只剩" + name] = serious & (left > low) & (left <= high)
        for name, mask in columns.items():
            df[name] = mask.astype(int)
        counts = df.groupby("上市许可持有人名称")[list(columns)].sum().reset_index()
        g = pd.merge(g, counts, on="上市许可持有人名称", how="left")
    total = {column: g[column].sum() for column in marks}
    total["上市许可持有人名称"] = "合计"
    g = pd.concat([g, pd.DataFrame([total])], ignore_index=True)
    g["报表类型"] = "dfx_chiyouren"
    return g


def df_age(pd, df):
    d = df.drop_duplicates("报告编码")
    t = pd.pivot_table(d, index="年龄段", columns="性别", values="报告编码", aggfunc="nunique", margins=True, fill_value=0).reset_index()
    t["构成比(%)"] = (t["All"] / len(d) * 100).round(2)
    t["累计构成比(%)"] = t["构成比(%)"].cumsum()
    t["报表类型"] = "年龄性别表"
    return t


def threat_class(pd, ori, a, b):
    import numpy as np
    if "证号待评价(药品新的）比例" not in ori.columns:
        ori[b] = ori[b].fillna("未填写")
        ori["计数项目"] = ori[a].astype(str) + ori[b].astype(str)
        for column in ["计数", "该批号报告计数", "该注册证号报告计数"]:
            ori[column] = "标记"
        for column, (source, value) in {"严重伤害-批号": ("伤害", "严重伤害"), "严重伤害-证号": ("伤害", "严重伤害"),
                                        "死亡-批号": ("伤害", "死亡"), "死亡-证号": ("伤害", "死亡"),
                                        "证号待评价(药品新的）比例": ("持有人报告状态", "待评价"),
                                        "批号待评价(药品新的）比例": ("持有人报告状态", "待评价")}.items():
            ori[column] = None
            ori.loc[ori[source] == value, column] = "标记"
    batches = ori.groupby(["计数项目", "上市许可持有人名称", "产品类别", "产品名称", a, b]).agg(
        {"该批号报告计数": "count", "严重伤害-批号": "count", "死亡-批号": "count", "批号待评价(药品新的）比例": "count",
         "计数": "count"}).reset_index()
    products = ori.groupby(["上市许可持有人名称", "产品类别", "产品名称", a]).agg(
        {"该注册证号报告计数": "count", "证号待评价(药品新的）比例": "count", "严重伤害-证号": "count",
         "死亡-证号": "count"}).reset_index()
    t = pd.merge(batches, products, on=["上市许可持有人名称", "产品类别", "产品名称", a], how="outer")
    t["预警分级"] = "E"
    t["证号待评价(药品新的）比例"] = (t["证号待评价(药品新的）比例"] / t["该注册证号报告计数"] * 100).round(0)
    t["批号待评价(药品新的）比例"] = (t["批号待评价(药品新的）比例"] / t["该批号报告计数"] * 100).round(0)
    t = t[["预警分级", "该注册证号报告计数", "该批号报告计数", "证号待评价(药品新的）比例", "批号待评价(药品新的）比例",
           "上市许可持有人名称", "产品类别", "产品名称", a, b, "严重伤害-证号", "严重伤害-批号", "死亡-批号", "死亡-证号", "计数",
           "计数项目"]]
    for column in ["计数", "严重伤害-批号", "严重伤害-证号", "死亡-批号", "死亡-证号", "该注册证号报告计数", "该批号报告计数"]:
        t[column] = t[column].fillna(0)
    for column in ["计数", "严重伤害-批号", "严重伤害-证号", "死亡-批号", "死亡-证号", "该注册证号报告计数", "该批号报告计数",
                   "证号待评价(药品新的）比例", "批号待评价(药品新的）比例"]:
        t[column] = t[column].astype(int)
    k, sb, sr, rc = t["产品类别"], t["严重伤害-批号"], t["严重伤害-证号"], t["该注册证号报告计数"]
    passive = (k == "无源") | (k == "体外诊断试剂")
    t["预警分级"] = np.select(
        [passive & (sb >= 3), passive & (t["计数"] >= 3) & (sb >= 1), passive & (t["计数"] >= 5), passive & (t["计数"] >= 3),
         (k == "有源") & (sr >= 3), (k == "有源") & (rc >= 3) & (sr >= 1), (k == "有源") & (rc >= 5), (k == "有源") & (rc >= 3),
         t["死亡-批号"] > 0],
        ["A", "B", "C", "D", "A", "B", "C", "D", "!A"], "E")
    t = t.sort_values(by=["预警分级", "该注册证号报告计数", "计数"], ascending=[True, False, False]).reset_index(drop=True)
    return ori, t


def lumoread_sz(pd, df):
    ori = df.copy()
    grades = threat_class(pd, ori, "注册证编号/曾用注册证编号", "产品批号")[1]
    for column in ["死亡-批号", "批号待评价(药品新的）比例", "死亡-证号", "该批号报告计数", "证号待评价(药品新的）比例",
                   "该注册证号报告计数", "严重伤害-批号", "严重伤害-证号"]:
        ori = ori.drop(columns=[column], errors="ignore")
    d = pd.merge(ori, grades, on=["上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号", "产品批号"], how="outer")
    d["分隔符"] = "●"
    text = lambda column: d[column].astype(str)
    d["上报机构描述"] = text("使用过程") + d["分隔符"] + text("事件原因分析") + d["分隔符"] + text("事件原因分析描述") + d["分隔符"] + text("初步处置情况")
    d["持有人处理描述"] = (text("关联性评价") + d["分隔符"] + text("调查情况") + d["分隔符"] + text("事件原因分析") + d["分隔符"]
                      + text("具体控制措施") + d["分隔符"] + text("未采取控制措施原因"))
    d = d[["报告编码", "预警分级", "事件发生日期", "报告日期", "单位名称", "产品名称", "注册证编号/曾用注册证编号", "该注册证号报告计数",
           "产品批号", "该批号报告计数", "型号", "规格", "上市许可持有人名称", "管理类别", "伤害", "伤害表现", "器械故障表现",
           "上报机构描述", "持有人处理描述", "经营企业使用单位报告状态", "监测机构", "产品类别", "医疗机构类别", "年龄", "年龄类型", "性别",
           "证号待评价(药品新的）比例", "批号待评价(药品新的）比例", "严重伤害-证号", "严重伤害-批号", "死亡-批号", "死亡-证号"]]
    d = d.sort_values(by=["该注册证号报告计数", "注册证编号/曾用注册证编号", "该批号报告计数"], ascending=[False, False, False])
    d["该注册证号报告计数"] = d["该注册证号报告计数"].fillna(0).astype(int)
    d["该批号报告计数"] = d["该批号报告计数"].fillna(0).astype(int)
    d = d.reset_index(drop=True)
    d["深圳规则"] = 3
    d["产品名称"] = d["产品名称"].astype(str)
    k = d["产品类别"]
    rule = ((k == "无源") & (d["严重伤害-批号"] >= 1) & (d["该批号报告计数"] >= 3)) | ((k == "体外诊断试剂") & (d["该批号报告计数"] >= 3)) | (
        (k == "有源") & (d["严重伤害-证号"] >= 3))
    d.loc[rule, "深圳规则"] = 1
    d.loc[rule & d["产品名称"].str.contains("宫内节育", regex=False), "深圳规则"] = 2
    d.loc[d["死亡-批号"] >= 1, "深圳规则"] = 1
    return d.sort_values(by=["预警分级", "注册证编号/曾用注册证编号"]).reset_index(drop=True)


STEPS = {
    "CleanDevice": ("cleaning stage, 300,000 device rows", "export", clean_qx),
    "DfOrg": ("df_org", "cleaned", df_org),
    "DfUser": ("df_user", "cleaned", df_user),
    "DfZhenghao": ("df_zhenghao", "cleaned", df_zhenghao),
    "DfPihao": ("df_pihao", "cleaned", df_pihao),
    "DfChiyouren": ("df_chiyouren", "cleaned", df_chiyouren),
    "DfAge": ("df_age", "cleaned", df_age),
    "Digest": ("grades and digest (规整查看)", "cleaned", lumoread_sz),
}


def run_one(name, repeat, folder):
    import pandas as pd
    label, source, step = STEPS[name]
    data = read(pd, source, folder)
    ms = best_of(step, pd, data, repeat=repeat)
    print(json.dumps({"ms": ms, "peak": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0,
                      "version": pd.__version__}))


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--data", help="folder of the generated CSVs (kept); a fresh temporary one by default")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--one")
    args = parser.parse_args()
    if args.one:
        run_one(args.one, args.repeat, args.data)
        return 0
    args.data = run_folder(args.data)
    binary = os.path.join(args.build_dir, "bench", "statistics_bench")
    if not os.path.exists(f"{args.data}/cleaned.csv"):
        subprocess.run([binary, "--write", args.data], check=True)
    print(f"{'step':42} {'C++ ms':>9} {'pandas ms':>10} {'ratio':>7} {'C++ MB':>7} {'pandas MB':>9}")
    for name, (label, _, _) in STEPS.items():
        out = subprocess.run([binary, f"--benchmark_filter=^BM_{name}$", "--benchmark_format=json"],
                             check=True, capture_output=True, text=True).stdout
        bench = json.loads(out)["benchmarks"][0]
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[bench["time_unit"]]
        cpp_ms, cpp_mb = bench["real_time"] * scale, bench["peak_rss_MB"]
        try:
            result = subprocess.run([sys.executable, os.path.abspath(__file__), "--one", name, "--repeat", str(args.repeat),
                                     "--data", args.data],
                                    check=True, capture_output=True, text=True).stdout
            p = json.loads(result.strip().splitlines()[-1])
            print(f"{label:42} {cpp_ms:9.1f} {p['ms']:10.1f} {p['ms'] / cpp_ms:6.1f}x {cpp_mb:7.0f} {p['peak']:9.0f}")
        except subprocess.CalledProcessError as error:
            print(f"{label:42} {cpp_ms:9.1f} {'n/a':>10} {'':>7} {cpp_mb:7.0f}   ({error.stderr.strip().splitlines()[-1]})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
