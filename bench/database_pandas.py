#!/usr/bin/python3
"""Runs bench/database_bench.cpp and the same work in pandas with Python's sqlite3 on the same
generated 300,000-row device export, and prints both timings, their ratio and each side's peak
memory (every operation in a process of its own). Checks that both imports give equal table1
contents and both groupings equal result tables.

pandas side: batch import = read_csv in chunks of 10,000 (every cell as text) + to_sql per chunk;
XLSX import = read_excel + to_sql in chunks of 10,000; save = DataFrame.to_sql of the loaded table
(on both sides the save's peak memory is counted from the loaded table on, not the reading's);
grouping = the same GROUP BY statement through sqlite3, the value lists counted in Python.

The database tools on the national-width database (three 100,000-row exports of 61 columns, the
benchmark's files): batch import = read_excel of each workbook (every cell as text), then one
executemany INSERT per file in one transaction; backup = shutil.copyfile, a plain file copy, beside
the C++ backup and the C++ plain copy; de-duplication (by 报告编码, and by every column) = the
tool's one DELETE ... WHERE rowid NOT IN (SELECT MIN(rowid) ... GROUP BY ...) with the counts before
and after, on a fresh copy of the file put on the disk before the clock starts (on both sides);
ROR和PRR计算(db) = the tool's two statements (the source rows, then COUNT(DISTINCT) per object, SOC
and PT) run and fetched through sqlite3. The C++ side of each is the whole tool. Both imports must
give equal table1 contents and both de-duplications the same row counts.

Usage: bench/database_pandas.py [--build-dir build] [--data FOLDER] [--skip-national-import]
(reading the three workbooks with pandas takes several minutes.)
"""
import argparse
import json
import os
import re
import sqlite3
import subprocess
import sys
import time

from bench_common import run_folder

# The files, in the run's folder, which main() makes and names in VELTORA_BENCH_DIR for
# database_bench and for this script's measuring children; at() gives a file's path there.
CSV = "veltora_database_bench.csv"
XLSX = "veltora_database_bench.xlsx"
CPP_IMPORT = "veltora_database_bench_import.db"
CPP_GROUPING = "veltora_database_bench_grouping.csv"
PY_DB = "veltora_database_bench_pandas.db"
GROUPS = ["上市许可持有人名称", "产品名称"]
SEPARATORS = "[,；.、，；。]"


def at(name):
    return os.path.join(os.environ["VELTORA_BENCH_DIR"], name)


def fresh(path):
    if os.path.exists(path):
        os.remove(path)


def import_csv():
    import pandas as pd
    fresh(at(PY_DB))
    conn = sqlite3.connect(at(PY_DB))
    for chunk in pd.read_csv(at(CSV), chunksize=10000, dtype=str, keep_default_na=False, na_values=[""]):
        chunk.to_sql("table1", conn, if_exists="append", index=False)
    conn.close()


def import_xlsx():
    import pandas as pd
    fresh(at(PY_DB))
    conn = sqlite3.connect(at(PY_DB))
    df = pd.read_excel(at(XLSX), dtype=str)
    for start in range(0, len(df), 10000):
        df.iloc[start:start + 10000].to_sql("table1", conn, if_exists="append", index=False)
    conn.close()


def save_table(df):
    fresh(at(PY_DB))
    conn = sqlite3.connect(at(PY_DB))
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


NATIONAL = ["veltora_database_bench_national_%d.xlsx" % i for i in (1, 2, 3)]
NATIONAL_DB = "veltora_database_bench_national.db"
PY_COPY = "veltora_database_bench_pandas_copy.db"


def quoted(name):
    return '"' + name.replace('"', '""') + '"'


def import_national():
    import pandas as pd
    fresh(at(PY_DB))
    conn = sqlite3.connect(at(PY_DB))
    conn.execute("BEGIN")
    created = False
    for path in map(at, NATIONAL):
        df = pd.read_excel(path, dtype=str)
        if not created:
            conn.execute("CREATE TABLE table1 (" + ", ".join(quoted(c) + " TEXT" for c in df.columns) + ")")
            created = True
        rows = df.astype(object).where(df.notna(), None).itertuples(index=False, name=None)
        conn.executemany("INSERT INTO table1 (" + ", ".join(quoted(c) for c in df.columns) + ") VALUES (" +
                         ", ".join("?" * len(df.columns)) + ")", rows)
    conn.commit()
    conn.close()


def dedup_columns(kind):
    if kind == "code":
        return ["报告编码"]
    conn = sqlite3.connect(at(NATIONAL_DB))
    names = [r[1] for r in conn.execute("PRAGMA table_info(table1)")]
    conn.close()
    return names


def deduplicate(kind):
    """The tool's DELETE statement on a fresh copy; returns the seconds of the de-duplication and the counts."""
    import shutil
    columns = dedup_columns(kind)
    shutil.copyfile(at(NATIONAL_DB), at(PY_COPY))
    os.sync()  # the copy on the disk before the clock starts, as on the C++ side
    start = time.perf_counter()
    conn = sqlite3.connect(at(PY_COPY))
    before = conn.execute("SELECT COUNT(*) FROM table1").fetchone()[0]
    keys = ", ".join(quoted(c) for c in columns)
    conn.execute("DELETE FROM table1 WHERE rowid NOT IN (SELECT MIN(rowid) FROM table1 GROUP BY " + keys + ")")
    conn.commit()
    after = conn.execute("SELECT COUNT(*) FROM table1").fetchone()[0]
    conn.close()
    seconds = time.perf_counter() - start
    os.remove(at(PY_COPY))
    return seconds, before, after


def signals_from_database():
    conn = sqlite3.connect(at(NATIONAL_DB))
    source = conn.execute('SELECT * FROM table1 WHERE instr("产品名称", ?) > 0', ("",)).fetchall()
    keys = '"产品名称", "伤害", "伤害表现"'
    counts = conn.execute("SELECT " + keys + ', COUNT(DISTINCT "报告编码") AS a FROM table1 GROUP BY ' + keys).fetchall()
    conn.close()
    return len(source), len(counts)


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
    extra = {}
    if operation == "save":
        df = pd.read_csv(at(CSV))
        restart_peak()
        start = time.perf_counter()
        save_table(df)
    elif operation.startswith("dedup_"):
        seconds, before, after = deduplicate(operation[len("dedup_"):])
        extra = {"before": before, "after": after}
        start = time.perf_counter() - seconds
    else:
        start = time.perf_counter()
        {"import_csv": import_csv, "import_xlsx": import_xlsx, "import_national": import_national,
         "copy": lambda: (__import__("shutil").copyfile(at(NATIONAL_DB), at(PY_COPY)), os.remove(at(PY_COPY))),
         "ror": signals_from_database,
         "grouping": lambda: grouping(at(CPP_IMPORT))}[operation]()
    elapsed = (time.perf_counter() - start) * 1000.0
    # VmHWM is this program's own peak (ru_maxrss may keep the parent's across exec).
    with open("/proc/self/status") as status:
        peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:")) / 1024.0
    print(json.dumps(dict({"ms": elapsed, "peak_MB": peak}, **extra)))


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
    parser.add_argument("--skip-national-import", action="store_true")
    parser.add_argument("--data", help="folder of the run's files (kept); a fresh temporary one by default")
    args = parser.parse_args()
    if args.measure:
        measure(args.measure)
        return 0
    run_folder(args.data)

    bench = os.path.join(args.build_dir, "bench", "database_bench")
    cases = [("BM_BatchImportCsv", "import_csv", "batch import, CSV"),
             ("BM_BatchImportXlsx", "import_xlsx", "batch import, XLSX"),
             ("BM_SaveTable", "save", "save loaded table"),
             ("BM_Grouping", "grouping", "grouping nunique+ValueCounts+count_all"),
             ("BM_MultiValueCounting", None, "multi-value counting (count_all)"),
             ("BM_BatchImportThreeExports", "import_national", "batch import, three 61-column exports"),
             ("BM_Backup", "copy", "backup (pandas side: a plain file copy)"),
             ("BM_DeduplicateByReportCode", "dedup_code", "de-duplication by 报告编码"),
             ("BM_DeduplicateByEveryColumn", "dedup_all", "de-duplication by every column"),
             ("BM_SignalsFromDatabase", "ror", "ROR和PRR计算(db), every product")]
    if args.skip_national_import:
        cases = [case for case in cases if case[1] != "import_national"]
    cpp_extra = ["BM_PlainCopy", "BM_BackupFlushed"]
    cpp = {}
    for name in [case[0] for case in cases] + cpp_extra:
        out = subprocess.run([bench, f"--benchmark_filter=^{name}/", "--benchmark_format=json"], check=True,
                             capture_output=True, text=True).stdout
        b = json.loads(out)["benchmarks"][0]
        cpp[name] = (b["real_time"], b.get("peak_rss_MB", 0.0), b.get("rows_after"))

    import pandas as pd
    print(f"pandas {pd.__version__}, sqlite {sqlite3.sqlite_version}, 300000 rows")
    print(f"{'operation':42} {'C++ ms':>9} {'pandas ms':>10} {'ratio':>7} {'C++ MB':>8} {'pandas MB':>10}")
    for name, operation, label in cases:
        c_ms, c_mb, c_after = cpp[name]
        if operation is None:
            # The counting alone in Python: the value lists of the grouping.
            conn = sqlite3.connect(at(CPP_IMPORT))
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
                assert table_rows(at(CPP_IMPORT)) == table_rows(at(PY_DB)), "table1 contents differ"
            if operation == "import_national":
                assert table_rows(at(NATIONAL_DB)) == table_rows(at(PY_DB)), "national table1 contents differ"
            if operation.startswith("dedup_"):
                assert measured["after"] == c_after, ("rows after de-duplication", measured["after"], c_after)
        print(f"{label:42} {c_ms:9.1f} {p_ms:10.1f} {p_ms / c_ms:6.1f}x {c_mb:8.0f} {p_mb:10.0f}")
        if name == "BM_Backup":
            copy_ms = cpp["BM_PlainCopy"][0]
            print(f"{'  C++ plain file copy (same run)':42} {copy_ms:9.1f} {'':10} backup {c_ms / copy_ms:.2f}x of it")
            flushed_ms = cpp["BM_BackupFlushed"][0]
            print(f"{'  C++ backup flushed to the disk':42} {flushed_ms:9.1f} {'':10} {flushed_ms / copy_ms:.2f}x of the copy")

    mine = pd.read_csv(at(CPP_GROUPING), dtype=str, keep_default_na=False)
    theirs = grouping(at(CPP_IMPORT)).astype(str).replace({"None": "", "nan": ""})
    mine = mine.drop(columns=["数据库文件"])
    theirs = theirs.drop(columns=["数据库文件"])
    assert list(mine.columns) == list(theirs.columns), (list(mine.columns), list(theirs.columns))
    assert mine.equals(theirs.reset_index(drop=True)), "grouping results differ"
    print("table1 contents, de-duplicated counts and grouping results equal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
