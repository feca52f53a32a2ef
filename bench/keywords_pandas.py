#!/usr/bin/python3
"""Compares the keyword-frequency benchmark with python3-jieba and pandas on the same texts.

Runs bench_keywords (which writes its 100,000 synthetic narratives, the stop words, the rules and
its result table into a temporary folder), then builds the same keyword frequency table in Python:
the column in a pandas DataFrame, every cell cut with jieba.lcut (precise mode, unknown-word
recognition on), stop words and blank tokens dropped, the words counted, ranked by count (equal
counts by word), marked with the rules (" ●" + the rule's first item for every word the rule's
pattern matches) and tagged. Prints both times, their ratio and how far the two tables agree.

    /usr/bin/python3 bench/keywords_pandas.py [build/bench/bench_keywords]
"""
import collections
import json
import logging
import os
import re
import subprocess
import sys
import tempfile
import time

import jieba
import pandas as pd


def rule_label(value):
    for removed in ("（严重）", "（一般）"):
        value = value.replace(removed, "")
    for separator in ("┋", ";", "；", "、", "，", "|"):
        value = value.replace(separator, ",")
    return value.split(",")[0]


def keyword_table(df, columns, stopwords, rules):
    counts = collections.Counter()
    for column in columns:
        for cell in df[column].astype(str):
            counts.update(w for w in jieba.lcut(cell, HMM=True) if w not in stopwords and w.strip())
    result = pd.DataFrame(sorted(counts.items()), columns=["关键词", "频次"])
    result = result.sort_values("频次", ascending=False, kind="stable").reset_index(drop=True)
    result["匹配情况"] = ""
    for value in rules:
        hit = result["关键词"].str.contains(value, regex=True)
        result.loc[hit, "匹配情况"] += " ●" + rule_label(value)
    result["报表类型"] = "{'fenci':" + str(list(columns)) + "}"
    return result


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "bench", "bench_keywords")
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run(
            [bench, "--benchmark_format=json"],
            env=dict(os.environ, VELTORA_BENCH_DIR=folder), capture_output=True, text=True, check=True)
        results = {b["name"]: b for b in json.loads(run.stdout)["benchmarks"]}
        for name, b in results.items():
            if b.get("error_occurred"):
                sys.exit("%s failed: %s" % (name, b.get("error_message")))

        def lines(name):
            with open(os.path.join(folder, name), encoding="utf-8", newline="\n") as f:
                return f.read().split("\n")[:-1]

        texts = lines("texts.txt")
        stopwords = set(lines("stopwords.txt"))
        rules = lines("rules.txt")
        ours = pd.DataFrame([line.split("\t") for line in lines("frequencies.tsv")],
                            columns=["关键词", "频次", "匹配情况"])
        ours["频次"] = ours["频次"].astype(int)

    assert len(texts) == 100_000, len(texts)
    jieba.setLogLevel(logging.WARNING)
    jieba.initialize()
    df = pd.DataFrame({"报告编码": "R", "不良反应过程描述": texts})

    start = time.perf_counter()
    theirs = keyword_table(df, ["不良反应过程描述"], stopwords, rules)
    seconds = time.perf_counter() - start

    ours_seconds = results["BM_KeywordFrequency/rules:1/iterations:3"]["real_time"] / 1000.0  # ms
    ratio = seconds / ours_seconds
    merged = ours.merge(theirs, on="关键词", how="outer", suffixes=("_ours", "_jieba"), indicator=True)
    same_count = int((merged["频次_ours"] == merged["频次_jieba"]).sum())
    same_marks = int(((merged["匹配情况_ours"] == merged["匹配情况_jieba"]) & (merged["_merge"] == "both")).sum())
    tokens_ours = int(ours["频次"].sum())
    tokens_theirs = int(theirs["频次"].sum())
    top = 100
    same_top = list(ours["关键词"][:top]) == list(theirs["关键词"][:top])
    print("texts: %d, distinct words: ours %d, jieba+pandas %d; words counted: ours %d, jieba %d"
          % (len(texts), len(ours), len(theirs), tokens_ours, tokens_theirs))
    print("keyword table ours %.3f s, jieba+pandas %.3f s, %.1f times faster" % (ours_seconds, seconds, ratio))
    print("words with the same count: %d of %d (%.2f %%); same marks: %d; same top %d ranking: %s"
          % (same_count, len(merged), 100.0 * same_count / len(merged), same_marks, top, same_top))
    only = merged[merged["频次_ours"] != merged["频次_jieba"]]
    only = only.assign(diff=(only["频次_ours"].fillna(0) - only["频次_jieba"].fillna(0)).abs())
    for _, row in only.sort_values("diff", ascending=False).head(5).iterrows():
        print("  differs: %r ours %s, jieba %s" % (row["关键词"], row["频次_ours"], row["频次_jieba"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
