#!/usr/bin/python3
"""Runs build/bench/assist_bench and the same driver steps in pandas, and prints the timings and
their ratios: the concurrent row run against the sequential one (both against the scripted chat
service, 2,000 rows, 20 a batch, 200 ms an answer), and the driver's own work on 100,000 rows
(link codes, batch texts row by row, extraction of each answer's JSON part, merge, 分析结果) with
the answers ready in memory, as the tool did it in pandas.

Usage: bench/assist_pandas.py [--build-dir build] [--repeat 3]
Needs Debian's python3-pandas and a built build/bench/assist_bench.
"""
import argparse
import json
import os
import subprocess

import pandas as pd

from bench_common import best_of

ROWS = 100000
COLUMNS = ["器械故障表现", "产品名称"]


def generated(rows):
    return pd.DataFrame({
        "报告编码": ["3" + str(1000000 + r) for r in range(rows)],
        "器械故障表现": ["患者使用后出现头痛和恶心，持续" + str(r % 97) + "小时" for r in range(rows)],
        "产品名称": ["一次性输液器" + str(r % 1000) for r in range(rows)],
    })


def answers(rows):
    out = []
    for start in range(0, rows, 20):
        codes = {"R" + str(r + 1): "结果" + str(r + 1) for r in range(start, start + 20)}
        content = "```json\n" + json.dumps(codes, ensure_ascii=False, indent=2) + "\n```"
        out.append({"choices": [{"message": {"role": "assistant", "content": content}}]})
    return out


def extract_json_part(text):
    start = text.find("```json")
    if start == -1:
        return None
    start += len("```json")
    end = text.find("```", start)
    if end == -1:
        return None
    return text[start:end].rstrip()


def driver(df, ready):
    df = df.copy()
    df["数据链接代码"] = "R" + (df.index + 1).astype(str)
    results = {}
    for number, start in enumerate(range(0, len(df), 20)):
        batch = df.iloc[start:start + 20]
        text = "请对以下内容进行规整：\n"
        for _, row in batch.iterrows():
            text += f"数据链接代码: {row['数据链接代码']}\n"
            text += "\n".join(f"{col}: {row[col]}" for col in COLUMNS)
            text += "\n\n"
        answer = ready[number]["choices"][0]["message"]["content"]
        part = extract_json_part(answer)
        parsed = json.loads(part.strip("`json").strip())
        results.update(parsed)
    df["分析结果"] = df["数据链接代码"].map(results)
    assert df["分析结果"].iloc[-1] == "结果100000"
    return df


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    out = subprocess.run([os.path.join(args.build_dir, "bench", "assist_bench"), "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    cpp = {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        cpp[b["name"].split("/")[0] + ("/" + b["name"].split("/")[1] if "RowRun" in b["name"] else "")] = (
            b["real_time"] * scale, b.get("max_in_flight"))
    sequential = cpp["BM_RowRunAgainstService/Sequential"][0]
    concurrent, in_flight = cpp["BM_RowRunAgainstService/Concurrent"]
    print(f"row run, 2,000 rows: sequential {sequential:.0f} ms, concurrent {concurrent:.0f} ms, "
          f"{sequential / concurrent:.1f}x faster, at most {in_flight:.0f} in flight")
    df = generated(ROWS)
    ready = answers(ROWS)
    pandas_ms = best_of(driver, df, ready, repeat=args.repeat)
    cpp_ms = cpp["BM_DriverWork"][0]
    print(f"driver work, 100,000 rows: C++ {cpp_ms:.0f} ms, pandas {pandas_ms:.0f} ms, "
          f"{pandas_ms / cpp_ms:.1f}x faster")


if __name__ == "__main__":
    main()
