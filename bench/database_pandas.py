#!/usr/bin/python3
"""Runs bench/database_bench.cpp and the same work in pandas with Python's sqlite3 on the same
generated 300,000-row device export, and prints both timings, their ratio and each side's peak
memory (every operation in a process of its own). Checks that both imports give equal table1
contents and both groupings equal result tables.

pandas side: batch import = read_csv in chunks of 10,000 (every cell as text) + to_sql per chunk;
XLSX import = read_excel + to_sql in chunks of 10,000; save = DataFrame.to_sql of the loaded table
(on both sides the save's peak memory is counted from the loaded table on, not the reading's);
grouping = the same GROUP BY statement through sqlite3, the value lists counted in Python.

Usage: bench/database_pandas.py [--build-dir build]
"""
import argparse
import json
import os
import re
import sqlite3
import subprocess
import sys
import time

CSV = "/tmp/veltora_database_bench.csv"
XLSX = "/tmp/veltora_database_bench.xlsx"
CPP_IMPORT = "/tmp/veltora_database_bench_import.db"
CPP_GROUPING = "/tmp/veltora_database_bench_grouping.csv"
PY_DB = "/tmp/veltora_database_bench_pandas.db"
GROUPS = ["上市许可持有人名称", "产品名称"]
SEPARATORS = "[,；.、，；。]"


def fresh(path):
    if os.path.exists(path):
        os.remove(path)


def import_csv():
    import pandas as pd
    fresh(PY_DB)
    conn = sqlite3.connect(PY_DB)
    for chunk in pd.read_csv(CSV, chunksize=10000, dtype=str, keep_default_na=False, na_values=[""]):
        chunk.to_sql("table1", conn, if_exists="append", index=False)
    conn.close()


def import_xlsx():
    import pandas as pd
    fresh(PY_DB)
    conn = sqlite3.connect(PY_DB)
    df = pd.read_excel(XLSX, dtype=str)
    for start in range(0, len(df), 10000):
        df.iloc[start:start + 10000].to_sql("table1", conn, if_exists="append", index=False)
    conn.close()


def save_table(df):
    fresh(PY_DB)
    conn = sqlite3.connect(PY_DB)
    df.to_sql("table1", conn, if_exists="replace", index=False)
    conn.close()


def counts_text(counter):
    items = sorted(counter.items(), key=lambda kv: -kv[1])  # stable: first met first among equals
    return "、".join(f"{k}（{v}）" for k, v in items)


def value_counts(cur, column, split):
    cur.execute("SELECT " + ", ".join(f"`{g}`" for g in GROUPS) + f", `{column}` FROM table1")
    groups = {}
    for row in cur.fetchall():
        if row[-1] is None:
            continue
        groups.setdefault(row[:-1], {})
        groups[row[:-1]][row[-1]] = groups[row[:-1]].get(row[-1], 0) + 1
    out = {}
    for key, values in groups.items():
        if not split:
            out[key] = counts_text(values)
            continue
        items = {}
        for value, n in values.items():
            for part in re.split(SEPARATORS, value):
                part = part.strip()
                if part:
                    items[part] = items.get(part, 0) + n
        out[key] = counts_text(items)
    return out


def grouping(db):
    import pandas as pd
    conn = sqlite3.connect(db)
    cur = conn.cursor()
    group_list = ", ".join(f"`{g}`" for g in GROUPS)
    cur.execute(f"SELECT {group_list}, COUNT(DISTINCT `报告编码`) AS `报告编码_nunique` FROM table1 GROUP BY {group_list}")
    rows = cur.fetchall()
    result = pd.DataFrame(rows, columns=[d[0] for d in cur.description])
    keys = [tuple(r[:len(GROUPS)]) for r in rows]
    for mode, split in (("ValueCounts", False), ("count_all", True)):
        mapping = value_counts(cur, "伤害表现", split)
        result[f"伤害表现_{mode}"] = [mapping.get(k) for k in keys]
    result["报表类型"] = "{'SQL':" + str(GROUPS) + "}"
    result["数据库文件"] = db
    conn.close()
    return result


def restart_peak():
    """Starts the peak memory count again from what is resident now (the C++ side does the same once
    its table is loaded, so that the save's peak is not the reading's)."""
    try:
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
    except OSError:
        pass


def measure(operation):
    """Runs one operation in this process (a child) and prints its time and peak memory as JSON."""
    import pandas as pd
    if operation == "save":
        df = pd.read_csv(CSV)
        restart_peak()
        start = time.perf_counter()
        save_table(df)
    else:
        start = time.perf_counter()
        {"import_csv": import_csv, "import_xlsx": import_xlsx,
         "grouping": lambda: grouping(CPP_IMPORT)}[operation]()
    elapsed = (time.perf_counter() - start) * 1000.0
    # VmHWM is this program's own peak (ru_maxrss may keep the parent's across exec).
    with open("/proc/self/status") as status:
        peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:")) / 1024.0
    print(json.dumps({"ms": elapsed, "peak_MB": peak}))


def table_rows(db):
    conn = sqlite3.connect(db)
    rows = conn.execute("SELECT * FROM table1 ORDER BY rowid").fetchall()
    names = [d[1] for d in conn.execute("PRAGMA table_info(table1)").fetchall()]
    conn.close()
    return names, rows


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--measure")
    args = parser.parse_args()
    if args.measure:
        measure(args.measure)
        return 0

    bench = os.path.join(args.build_dir, "bench", "database_bench")
    cases = [("BM_BatchImportCsv", "import_csv", "batch import, CSV"),
             ("BM_BatchImportXlsx", "import_xlsx", "batch import, XLSX"),
             ("BM_SaveTable", "save", "save loaded table"),
             ("BM_Grouping", "grouping", "grouping nunique+ValueCounts+count_all"),
             ("BM_MultiValueCounting", None, "multi-value counting (count_all)")]
    cpp = {}
    for name, _, _ in cases:
        out = subprocess.run([bench, f"--benchmark_filter=^{name}/", "--benchmark_format=json"], check=True,
                             capture_output=True, text=True).stdout
        b = json.loads(out)["benchmarks"][0]
        cpp[name] = (b["real_time"], b.get("peak_rss_MB", 0.0))

    import pandas as pd
    print(f"pandas {pd.__version__}, sqlite {sqlite3.sqlite_version}, 300000 rows")
    print(f"{'operation':42} {'C++ ms':>9} {'pandas ms':>10} {'ratio':>7} {'C++ MB':>8} {'pandas MB':>10}")
    for name, operation, label in cases:
        c_ms, c_mb = cpp[name]
        if operation is None:
            # The counting alone in Python: the value lists of the grouping.
            conn = sqlite3.connect(CPP_IMPORT)
            start = time.perf_counter()
            value_counts(conn.cursor(), "伤害表现", True)
            p_ms, p_mb = (time.perf_counter() - start) * 1000.0, float("nan")
            conn.close()
        else:
            out = subprocess.run([sys.executable, os.path.abspath(__file__), "--measure", operation], check=True,
                                 capture_output=True, text=True).stdout
            measured = json.loads(out)
            p_ms, p_mb = measured["ms"], measured["peak_MB"]
            if operation == "import_csv":
                assert table_rows(CPP_IMPORT) == table_rows(PY_DB), "table1 contents differ"
        print(f"{label:42} {c_ms:9.1f} {p_ms:10.1f} {p_ms / c_ms:6.1f}x {c_mb:8.0f} {p_mb:10.0f}")

    mine = pd.read_csv(CPP_GROUPING, dtype=str, keep_default_na=False)
    theirs = grouping(CPP_IMPORT).astype(str).replace({"None": "", "nan": ""})
    mine = mine.drop(columns=["数据库文件"])
    theirs = theirs.drop(columns=["数据库文件"])
    assert list(mine.columns) == list(theirs.columns), (list(mine.columns), list(theirs.columns))
    assert mine.equals(theirs.reset_index(drop=True)), "grouping results differ"
    print("table1 contents and grouping results equal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
