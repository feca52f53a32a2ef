#!/usr/bin/python3
"""The reading table: generated national exports of three shapes (bench/io_read_bench.cpp: "national",
the 61-column device export; "drug"; "long", the 61-column device export with narratives of a few
hundred characters) at 100,000 and 300,000 rows, read as CSV and XLSX by core/io and by pandas side
by side, in three conditions:
  quiet  the machine as it is (all its processors, or --cpus);
  busy   three more threads spinning (io_read_bench --spin 3 --hold) on the same processors, for
         both sides;
  two    both sides confined to two processors (taskset -c 0,1, or --two-cpus).
For each: the C++ reading time (median of --repetitions runs), pandas' time (one run), their ratio
and the peak memory of each side (every measurement in a process of its own; the peak of one read
on each side, as pandas reads once a process); for XLSX also the
time zlib alone takes to inflate the sheet (the floor) and the reader's own inflate (ISA-L when
built with it); and the steps that share the readers' worker pool (whole-row de-duplication,
grouping, pivot) on the table read from the CSV. Results are checked equal once per file: every
column's name, kind and the CRC-32 of its cells' text forms, read by each side (io_read_bench
--digest). The goals of the reading work are checked at the end. The load average is printed before
and after each condition.

pandas 1.5 asks for xlrd 2.0.1 or newer for .xls; when the installed xlrd is older (Debian ships
1.2), the XLS line times xlrd itself building the same DataFrame and says so.

Usage: bench/io_read_pandas.py [--build-dir build] [--shapes national drug long] [--rows 100000 300000]
           [--conditions quiet busy two] [--cpus LIST] [--two-cpus 0,1] [--busy-threads 3]
           [--pandas-xlsx quiet|all|none] [--repetitions 3] [--xls-rows 65535]
Reading 300,000 rows of XLSX takes pandas (openpyxl) several minutes: by default pandas reads the
workbooks in the quiet condition only. Needs Debian's python3-pandas, python3-openpyxl and
python3-xlrd and a built build/bench/io_read_bench.
"""
import argparse
import json
import os
import subprocess
import sys

from bench_common import run_folder

SHAPES = {"national": 0, "drug": 1, "long": 2}
# Read as text on both sides (report codes; the device export repeats 报告编码), as io_read_bench reads them.
CODES = {"national": ["报告编码", "报告编码.1", "合并报告编码"], "drug": ["报告表编码"],
         "long": ["报告编码", "报告编码.1", "合并报告编码"]}

PANDAS_READ = r"""
import resource, sys, time, zlib
import pandas as pd
path, rows, how, codes, digest = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4].split("|"), sys.argv[5] == "1"
dtype = {c: str for c in codes}
start = time.perf_counter()
if how == "csv":
    df = pd.read_csv(path, dtype=dtype)
elif how == "xlrd":
    # pandas' own conversion of an xlrd sheet is what read_excel(engine="xlrd") does; with an xlrd
    # it refuses, the sheet is read by xlrd and the frame built from its rows.
    import xlrd
    book = xlrd.open_workbook(path, on_demand=True)
    sheet = book.sheet_by_index(0)
    data = []
    for r in range(sheet.nrows):
        row = []
        for cell in sheet.row(r):
            if cell.ctype == xlrd.XL_CELL_DATE:
                row.append(xlrd.xldate.xldate_as_datetime(cell.value, book.datemode))
            elif cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                row.append(None)
            elif cell.ctype == xlrd.XL_CELL_NUMBER and cell.value == int(cell.value):
                row.append(int(cell.value))  # as pandas converts whole numbers
            elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                row.append(bool(cell.value))
            else:
                row.append(cell.value)
        data.append(row)
    from pandas.io.parsers import TextParser
    df = TextParser(data, header=0, dtype=dtype).read()
else:
    df = pd.read_excel(path, dtype=dtype, engine=None if how == "excel" else how)
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
assert df.shape[0] == rows, df.shape
print(seconds * 1000.0, peak, pd.__version__)
if digest:
    # Per column as io_read_bench --digest gives it: name, kind, cells, CRC-32 of the text forms
    # joined by "\x1f", a cell without a value written as "\x1e".
    for name in df.columns:
        s = df[name]
        kind = str(s.dtype)
        if kind == "int64":
            kind, texts = "int", s.astype(str)
        elif kind == "float64":
            kind, texts = "float", s.map(repr)
        elif kind == "bool":
            kind, texts = "bool", s.astype(str)
        elif kind.startswith("datetime64"):
            kind, texts = "datetime", s.dt.strftime("%Y-%m-%d %H:%M:%S")
        else:
            values = s.dropna()
            kind = "text" if all(isinstance(v, str) for v in values) else "object"
            texts = s.map(lambda v: v if isinstance(v, str) else repr(v))
        texts = texts.where(s.notna(), "\x1e")
        crc = zlib.crc32("\x1f".join(texts.tolist()).encode("utf-8", "surrogatepass"))
        print(f"{name}\t{kind}\t{len(s)}\t{crc:08x}")
"""


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Runner:
    def __init__(self, args):
        self.args = args
        self.binary = os.path.join(args.build_dir, "bench", "io_read_bench")
        self.prefix = []
        self.version = "?"
        self.threads = set()

    def write(self, shape, rows, fmt):
        return subprocess.run([self.binary, "--write", shape, str(rows), fmt], check=True, capture_output=True,
                              text=True).stdout.strip()

    def cpp(self, name, args):
        """Median real time in ms and peak MB of one benchmark, run alone in its own process."""
        pattern = "^" + name + "/" + "/".join(str(a) for a in args) + "/"
        out = subprocess.run(self.prefix + [self.binary, f"--benchmark_filter={pattern}", "--benchmark_format=json",
                                            f"--benchmark_repetitions={self.args.repetitions}",
                                            "--benchmark_report_aggregates_only=true"],
                             check=True, capture_output=True, text=True).stdout
        runs = json.loads(out)["benchmarks"]
        # The median of the repetitions; a single run has no aggregates.
        picked = [b for b in runs if b.get("aggregate_name") == "median"] or [b for b in runs if b.get("run_type") == "iteration"]
        if not picked:
            raise RuntimeError(f"no result for {pattern}")
        b = picked[0]
        if "error_message" in b:
            raise RuntimeError(f"{pattern}: {b['error_message']}")
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        if "pool_threads" in b:
            self.threads.add(int(b["pool_threads"]))
        return b["real_time"] * scale, b.get("peak_MB", 0.0)

    def pandas(self, path, rows, how, codes, digest=False):
        """(ms, peak MB, digest lines) or None, and the error."""
        result = subprocess.run(self.prefix + [sys.executable, "-c", PANDAS_READ, path, str(rows), how, "|".join(codes),
                                               "1" if digest else "0"], capture_output=True, text=True)
        if result.returncode != 0:
            lines = result.stderr.strip().splitlines()
            return None, lines[-1] if lines else "failed"
        out = result.stdout.splitlines()
        ms, peak, self.version = out[0].split()
        return (float(ms), float(peak), out[1:]), None

    def once(self, path, shape):
        """The peak MB of a process of its own that reads the file once, as pandas' is measured."""
        out = subprocess.run(self.prefix + [self.binary, "--read", path, shape, "1"], check=True, capture_output=True,
                             text=True).stdout.splitlines()
        return float(out[-1].split()[1])

    def digest(self, path, shape):
        return subprocess.run([self.binary, "--digest", path, shape], check=True, capture_output=True,
                              text=True).stdout.splitlines()


def compare(mine, theirs):
    """'equal', or the columns that differ."""
    if mine == theirs:
        return "equal"
    differ = []
    for a, b in zip(mine, theirs):
        if a != b:
            differ.append(f"{a.split(chr(9))[0]} (C++ {'/'.join(a.split(chr(9))[1:])}, pandas {'/'.join(b.split(chr(9))[1:])})")
    if len(mine) != len(theirs):
        differ.append(f"{len(mine)} vs {len(theirs)} columns")
    return "DIFFER: " + "; ".join(differ)


def compare_xlsx(run, path, rows, shape, theirs):
    """compare() for a workbook. pandas turns text cells that hold only digits (batch numbers, UDI,
    telephone numbers) into numbers, losing digits beyond 2^53; the reader keeps the text the cell
    holds. Where the columns differ only so, they are read again by pandas as text and compared."""
    mine = run.digest(path, shape)
    verdict = compare(mine, theirs)
    if verdict == "equal" or len(mine) != len(theirs):
        return verdict
    texts = []
    for a, b in zip(mine, theirs):
        if a != b:
            name, kind = a.split("\t")[:2]
            if kind != "text" or b.split("\t")[1] not in ("int", "float"):
                return verdict
            texts.append(name)
    got, error = run.pandas(path, rows, "openpyxl", CODES[shape] + texts, digest=True)
    if not got:
        return verdict + f" (read again as text: {error})"
    again = compare(mine, got[2])
    if again != "equal":
        return verdict + "; read as text: " + again
    return "equal (pandas makes numbers of the digit texts in " + ", ".join(texts) + "; read as text there, equal)"


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--shapes", nargs="*", default=list(SHAPES), choices=list(SHAPES))
    parser.add_argument("--rows", type=int, nargs="*", default=[100000, 300000])
    parser.add_argument("--conditions", nargs="*", default=["quiet", "busy", "two"], choices=["quiet", "busy", "two"])
    parser.add_argument("--cpus", default="", help="processors of the quiet and busy runs (taskset list); all by default")
    parser.add_argument("--two-cpus", default="0,1", help="the two processors of the two-core runs")
    parser.add_argument("--busy-threads", type=int, default=3)
    parser.add_argument("--pandas-xlsx", default="quiet", choices=["quiet", "all", "none"])
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--xls-rows", type=int, nargs="*", default=[65535])
    args = parser.parse_args()
    run_folder()  # io_read_bench writes the exports there and reads them back
    run = Runner(args)

    files = {}
    for shape in args.shapes:
        for rows in args.rows:
            for fmt in ("csv", "xlsx"):
                files[shape, rows, fmt] = run.write(shape, rows, fmt)

    results = {}  # (condition, shape, rows) -> dict
    equality = {}  # (shape, rows, fmt) -> text
    for condition in args.conditions:
        run.prefix = (["taskset", "-c", args.two_cpus] if condition == "two"
                      else ["taskset", "-c", args.cpus] if args.cpus else [])
        spinner = None
        if condition == "busy":
            spinner = subprocess.Popen(run.prefix + [run.binary, "--spin", str(args.busy_threads), "--hold"])
        try:
            print(f"== {condition}: load average {loadavg()}", flush=True)
            for shape in args.shapes:
                index = SHAPES[shape]
                for rows in args.rows:
                    r = {}
                    csv, xlsx = files[shape, rows, "csv"], files[shape, rows, "xlsx"]
                    r["csv"], r["csv_peak_runs"] = run.cpp("BM_ReadCsv", (index, rows))
                    r["csv_peak"] = run.once(csv, shape)
                    check = (shape, rows, "csv") not in equality
                    got, error = run.pandas(csv, rows, "csv", CODES[shape], digest=check)
                    r["pd_csv"], r["pd_csv_peak"] = (got[0], got[1]) if got else (None, None)
                    if got and check:
                        equality[shape, rows, "csv"] = compare(run.digest(csv, shape), got[2])
                    elif not got:
                        print(f"   pandas failed on {csv}: {error}", flush=True)
                    r["xlsx"], r["xlsx_peak_runs"] = run.cpp("BM_ReadXlsx", (index, rows))
                    r["xlsx_peak"] = run.once(xlsx, shape)
                    r["zlib"], _ = run.cpp("BM_InflateXlsxSheetZlib", (index, rows))
                    r["inflate"], _ = run.cpp("BM_InflateXlsxSheet", (index, rows))
                    r["pd_xlsx"] = r["pd_xlsx_peak"] = None
                    if args.pandas_xlsx == "all" or (args.pandas_xlsx == "quiet" and condition == "quiet"):
                        check = (shape, rows, "xlsx") not in equality
                        got, error = run.pandas(xlsx, rows, "openpyxl", CODES[shape], digest=check)
                        if got:
                            r["pd_xlsx"], r["pd_xlsx_peak"] = got[0], got[1]
                            if check:
                                equality[shape, rows, "xlsx"] = compare_xlsx(run, xlsx, rows, shape, got[2])
                        else:
                            print(f"   pandas failed on {xlsx}: {error}", flush=True)
                    for step in ("DropDuplicates", "GroupBy", "Pivot"):
                        r[step], _ = run.cpp("BM_" + step, (index, rows))
                    results[condition, shape, rows] = r
                    line(condition, shape, rows, r)
            if condition == "quiet":
                xls_lines(run, args)
            print(f"== {condition} done: load average {loadavg()}", flush=True)
        finally:
            if spinner:
                spinner.kill()
                spinner.wait()

    print()
    print("Results checked equal (every column's name, kind and cells' text forms):")
    for (shape, rows, fmt), verdict in sorted(equality.items()):
        print(f"  {shape:>8} {rows:>7} {fmt:>4}: {verdict}")
    print()
    print("Peaks (MB) of the C++ benchmark processes, which read each file again and again (the allocator's")
    print("arenas keep memory between reads):")
    for (condition, shape, rows), r in sorted(results.items()):
        if condition == "quiet":
            print(f"  {shape:>8} {rows:>7}: CSV {r['csv_peak_runs']:.0f}, XLSX {r['xlsx_peak_runs']:.0f}")
    goals(results, args)
    threads = ", ".join(str(t) for t in sorted(run.threads)) or "?"
    print(f"(pandas {run.version}; C++ times are medians of {args.repetitions} runs on pools of {threads} threads, "
          f"pandas one run; {os.cpu_count()} hardware threads; busy = {args.busy_threads} spinning threads; "
          f"two = taskset -c {args.two_cpus})")
    return 0


HEADER_PRINTED = [False]


def fmt(value, spec, width):
    return f"{value:{width}{spec}}" if value is not None else f"{'-':>{width}}"


def ratio(a, b):
    return a / b if a is not None and b else None


def line(condition, shape, rows, r):
    if not HEADER_PRINTED[0]:
        print(f"{'cond':>5} {'shape':>8} {'rows':>7} | {'CSV ms':>7} {'pandas':>7} {'x':>5} {'peak':>5} {'pd peak':>7} | "
              f"{'XLSX ms':>7} {'zlib':>6} {'/zlib':>5} {'inflate':>7} {'pandas':>7} {'x':>5} {'peak':>5} {'pd peak':>7} | "
              f"{'dedupe':>6} {'group':>6} {'pivot':>6}")
        HEADER_PRINTED[0] = True
    print(f"{condition:>5} {shape:>8} {rows:>7} | {r['csv']:7.0f} {fmt(r['pd_csv'], '.0f', 7)} "
          f"{fmt(ratio(r['pd_csv'], r['csv']), '.1f', 5)} {r['csv_peak']:5.0f} {fmt(r['pd_csv_peak'], '.0f', 7)} | "
          f"{r['xlsx']:7.0f} {r['zlib']:6.0f} {r['xlsx'] / r['zlib']:5.2f} {r['inflate']:7.0f} "
          f"{fmt(r['pd_xlsx'], '.0f', 7)} {fmt(ratio(r['pd_xlsx'], r['xlsx']), '.0f', 5)} {r['xlsx_peak']:5.0f} "
          f"{fmt(r['pd_xlsx_peak'], '.0f', 7)} | {r['DropDuplicates']:6.1f} {r['GroupBy']:6.1f} {r['Pivot']:6.1f}",
          flush=True)


def xls_lines(run, args):
    for rows in args.xls_rows:
        path = run.write("national", rows, "xls")
        ms, peak = run.cpp("BM_ReadXls", (rows,))
        got, error = run.pandas(path, rows, "excel", CODES["national"])
        reader = "read_excel (xlrd)"
        if got is None:
            got, error = run.pandas(path, rows, "xlrd", CODES["national"])
            reader = "xlrd directly + pandas TextParser"
        if got:
            print(f"  XLS {rows}: {ms:.0f} ms vs pandas {got[0]:.0f} ms ({got[0] / ms:.1f}x; {reader}), "
                  f"peak {peak:.0f} vs {got[1]:.0f} MB", flush=True)
        else:
            print(f"  XLS {rows}: {ms:.0f} ms (pandas failed: {error})", flush=True)


def goals(results, args):
    print()
    print("Goals:")
    rows_met = []

    def goal(text, value, met):
        rows_met.append(met)
        shown = "-" if value is None else f"{value:.2f}"
        print(f"  {'met    ' if met else 'NOT MET'}  {text}: {shown}")

    for (condition, shape, rows), r in sorted(results.items()):
        where = f"{shape} {rows}"
        if condition == "quiet":
            x = ratio(r["pd_csv"], r["csv"])
            goal(f"CSV >= 10x pandas, quiet, {where}", x, x is not None and x >= 10)
            goal(f"XLSX <= 1.2x the zlib inflate, quiet, {where}", r["xlsx"] / r["zlib"], r["xlsx"] / r["zlib"] <= 1.2)
            for reader, pandas in (("csv", "pd_csv"), ("xlsx", "pd_xlsx")):
                share = ratio(r[reader + "_peak"], r[pandas + "_peak"])
                if share is not None:
                    goal(f"{reader.upper()} peak <= 1/4 of pandas', {where}", share, share <= 0.25)
        if condition == "two":
            x = ratio(r["pd_csv"], r["csv"])
            goal(f"CSV >= 5x pandas on two cores, {where}", x, x is not None and x >= 5)
        if condition == "busy" and ("quiet", shape, rows) in results:
            quiet = results["quiet", shape, rows]
            for key, label in (("csv", "CSV"), ("xlsx", "XLSX"), ("DropDuplicates", "de-duplication"),
                               ("GroupBy", "grouping"), ("Pivot", "pivot")):
                slower = r[key] / quiet[key]
                goal(f"{label} busy <= 8/5 of quiet, {where}", slower, slower <= 1.6)
    print(f"  {sum(rows_met)} of {len(rows_met)} goals met")


if __name__ == "__main__":
    sys.exit(main())
