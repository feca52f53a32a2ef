#!/usr/bin/python3
"""holvane's mode-0 import of three 100,000-row device exports (500 listed units, 20 cities; reading
timed apart), the drug digest of a 300,000-row drug export and a sampling run (0.05 per class, both
modes, 10 experts, working table, draws, distribution and score sheets) on 300,000 device rows, in
pandas on the same generated data as bench/quality_bench.cpp (which writes it); checks that both
give the same figures and prints both timings, their ratio and the peak memory of each process.

The import follows the steps as the tool defines them: the unit, agency and city rules run one
listed name at a time over the whole table; the digest and sampling are column-wise.

Usage: bench/quality_pandas.py [--build-dir build] [--data FOLDER] [--repeat 3]
Needs Debian's python3-pandas, python3-openpyxl and python3-xlrd (scripts/install-deps --bench) and a built
build/bench/quality_bench.
"""
import argparse
import json
import os
import resource
import subprocess
import sys

import numpy as np
import pandas as pd
import xlrd

from bench_common import best_of, run_folder

UNFILLED = "-未填写-"
CODES = {"报告编码": str, "报告编码.1": str, "报告表编码": str}
DIGEST_COLUMNS = ["药品序号", "怀疑/并用", "批准文号", "商品名称", "通用名称", "剂型", "生产厂家", "生产批号", "用量",
                  "用量单位", "用法-日", "用法-次", "给药途径", "用药开始时间", "用药终止时间", "用药原因"]
DIGEST_LABELS = ["●药品序号：", " 性质：", "\n批准文号:", "\n商品名称：", "\n通用名称：", "\n剂型：", "\n生产厂家：",
                 "\n生产批号：", "\n用量：", "", "，", "日", "次\n给药途径:", "\n用药开始时间：", "\n用药终止时间：",
                 "\n用药原因："]
MERGED = [
    ("型号和规格", [("型号：", "型号"), ("规格：", "规格")]),
    ("产品批号和产品编号", [("产品批号：", "产品批号"), ("产品编号：", "产品编号")]),
    ("使用场所和场所名称", [("使用场所：", "使用场所"), ("场所名称：", "场所名称")]),
    ("年龄和年龄类型", [("年龄：", "年龄"), ("年龄类型：", "年龄类型")]),
    ("事件原因分析和事件原因分析描述", [("事件原因分析：", "事件原因分析"), ("事件原因分析描述：", "事件原因分析描述")]),
    ("是否开展了调查及调查情况", [("是否开展了调查：", "是否开展了调查"), ("调查情况：", "调查情况")]),
    ("控制措施情况", [("是否已采取控制措施：", "是否已采取控制措施"), ("具体控制措施：", "具体控制措施"),
                ("未采取控制措施原因：", "未采取控制措施原因")]),
    ("是否为错报误报报告及错报误报说明", [("是否为错报误报报告：", "是否为错报误报报告"), ("错报误报说明：", "错报误报说明")]),
    ("是否合并报告及合并报告编码", [("是否合并报告：", "是否合并报告"), ("合并报告编码：", "合并报告编码")]),
]
CLASSES = ["其他", "严重伤害", "死亡"]
CRITERIA = pd.DataFrame({"评分项": ["识别代码", "伤害", "型号和规格"], "打分标准": ["", "a", "b"], "满分分值": [0, 8, 4]})


def read_xls_sheet(path, name):
    # Debian's xlrd is older than pandas' XLS engine accepts; it reads the sheet itself.
    sheet = xlrd.open_workbook(path).sheet_by_name(name)
    rows = [sheet.row_values(i) for i in range(sheet.nrows)]
    return pd.DataFrame(rows[1:], columns=rows[0]).replace("", np.nan)


# ---- import -------------------------------------------------------------------------------------

def read_exports(files):
    return [pd.read_excel(f, dtype=CODES) for f in files]


def import_reports(frames, units, agencies, cities, rng):
    df = pd.concat(frames, ignore_index=True).drop_duplicates()
    df = df[df["报告编码"].notna() & (df["报告编码"] != "")].reset_index(drop=True)
    df = df.astype(object).where(df.notna(), UNFILLED)
    agency = "使用单位、经营企业所属监测机构"
    for _, r in units.iterrows():
        for former in ["曾用名1", "曾用名2", "曾用名3", "曾用名4", "曾用名5"]:
            if pd.notna(r[former]):
                df.loc[df["单位名称"] == r[former], "单位名称"] = r["单位名称"]
        if pd.notna(r["监测机构"]):
            df.loc[df["单位名称"] == r["单位名称"], agency] = r["监测机构"]
    for _, r in agencies.iterrows():
        for former in ["曾用名1", "曾用名2", "曾用名3"]:
            if pd.notna(r[former]):
                df.loc[df[agency] == r[former], agency] = r["监测机构"]
    region = df["上报单位所属地区"].astype(str)
    if "市级监测机构" not in df.columns:
        df["市级监测机构"] = np.nan
    for city in cities["地市列表"].dropna():
        df.loc[region.str.contains(city, regex=True), "市级监测机构"] = city
    df.loc[region.str.contains("顺德", regex=False), "市级监测机构"] = "佛山"
    df = df.drop(columns=[c for c in df.columns if "Unnamed" in str(c)])
    return df.sample(frac=1, random_state=rng).reset_index()


# ---- drug digest ----------------------------------------------------------------------------------

def drug_digest(drug):
    serial = pd.to_numeric(drug["药品序号"], errors="coerce")
    ordered = drug.assign(_serial=serial).sort_values(["报告编码", "_serial"], kind="stable")
    text = pd.Series("", index=ordered.index)
    for label, col in zip(DIGEST_LABELS, DIGEST_COLUMNS):
        text = text + label + ordered[col].fillna("nan").astype(str)
    text = text + "\n"
    digests = text.groupby(ordered["报告编码"], sort=True).agg("".join)
    first = drug.drop_duplicates("报告编码").copy()
    first["药品信息"] = first["报告编码"].map(digests)
    return first


# ---- sampling -------------------------------------------------------------------------------------

def prepare_working(device):
    w = device.reset_index(drop=True).copy()
    w["质量评估模式"] = w["单位名称"]
    days = (w["报告日期"] - w["发现或获知日期"]).dt.days
    w["报告时限"] = days.astype("Int64").astype(object).where(days.notna(), "")
    day_text = days.astype("Int64").astype(str).replace("<NA>", "")
    harm = w["伤害"]
    on_time = [(harm == "死亡") & (days <= 7), (harm == "严重伤害") & (days <= 20), (harm == "其他") & (days <= 30)]
    w["报告时限情况"] = np.select(on_time, ["死亡未超时，报告时限：", "严重伤害未超时，报告时限：", "其他未超时，报告时限："],
                            "！疑似超时报告，报告时限：") + day_text
    w["识别代码"] = np.arange(len(w))
    for name, parts in MERGED:
        text = None
        for label, col in parts:
            piece = label + w[col].astype(str)
            text = piece if text is None else text + "   \n" + piece
        w[name] = text
    return w


def draw(index, fraction, coverage, rng):
    product = fraction * len(index)
    n = int(np.round(product))
    if coverage and product > n:
        n += 1
    return list(rng.choice(index, size=min(n, len(index)), replace=False))


def sampling_run(device, coverage, rng, experts=10, fraction=0.05):
    w = prepare_working(device)
    drawn = []
    classes = [c for c in pd.unique(w["伤害"].dropna()) if c in CLASSES]
    for cls in classes:
        rows = w[w["伤害"] == cls]
        if coverage:
            for _, group in rows.groupby("单位名称", sort=False):
                drawn += draw(group.index.to_numpy(), fraction, True, rng)
        else:
            drawn += draw(rows.index.to_numpy(), fraction, False, rng)
    sampled = w.loc[drawn]
    counts = pd.crosstab(w["单位名称"], w["伤害"])
    counts["原始数量"] = counts.sum(axis=1)
    drawn_counts = pd.crosstab(sampled["单位名称"], sampled["伤害"]).add_prefix("抽取数量")
    distribution = counts.join(drawn_counts)
    distribution["抽取总数量"] = drawn_counts.sum(axis=1)
    distribution["抽取比例"] = (distribution["抽取总数量"] / distribution["原始数量"]).round(2)
    distribution.loc["All"] = distribution.sum(numeric_only=True)
    distribution = distribution.sort_values("原始数量", ascending=False)
    rows = 0
    groups = [[] for _ in range(experts)]
    for cls in CLASSES:
        members = sampled.index[sampled["伤害"] == cls].to_numpy()
        rng.shuffle(members)
        for i, part in enumerate(np.array_split(members, experts)):
            groups[i] += list(part)
    items = list(CRITERIA["评分项"])
    for number, group in enumerate(groups, start=1):
        view = sampled.loc[group, items].astype(str)
        view.insert(0, "序号", group)
        sheet = view.melt(id_vars="序号", var_name="条目", value_name="详细描述")
        sheet = sheet.merge(CRITERIA, left_on="条目", right_on="评分项", how="left")
        separators = pd.DataFrame({"序号": group, "条目": "#####分隔符#########", "详细描述": "#" * 70})
        sheet = pd.concat([sheet, separators]).sort_values("序号", kind="stable")
        sheet["评分"] = ""
        sheet["专家序号"] = number
        rows += len(sheet)
    assert rows == len(sampled) * 4, (rows, len(sampled))
    return sampled, distribution


# ---- comparison ---------------------------------------------------------------------------------

def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--data", help="folder of the run's files (kept); a fresh temporary one by default")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    args.data = run_folder(args.data)

    # The C++ side first, in its own process; it writes the data and its checked figures.
    out = subprocess.run([os.path.join(args.build_dir, "bench", "quality_bench"), "--benchmark_format=json"],
                         check=True, capture_output=True, text=True,
                         env=dict(os.environ, VELTORA_BENCH_DIR=args.data)).stdout
    cpp, cpp_peak = {}, 0.0
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        cpp[b["name"].split("/iterations")[0]] = b["real_time"] * scale
        cpp_peak = max(cpp_peak, b.get("peak_rss_MB", 0.0))
    checks = {}
    with open(os.path.join(args.data, "checks.tsv"), encoding="utf-8") as f:
        for line in f:
            key, value = line.rstrip("\n").split("\t")
            checks[key] = int(value)

    rng = np.random.default_rng(1)
    files = [os.path.join(args.data, f"device_{seed}.xlsx") for seed in (1, 2, 3)]
    unit_book = os.path.join(args.data, "config", "share_brenvo_tolvex_上报单位.xls")
    units = read_xls_sheet(unit_book, "报告单位")
    agencies = read_xls_sheet(unit_book, "监测机构")
    cities = read_xls_sheet(unit_book, "地市清单")
    frames = []
    read_ms = best_of(lambda: frames.append(read_exports(files)), repeat=1)
    frames = frames[0]
    imported = import_reports(frames, units, agencies, cities, rng)
    assert len(imported) == checks["import_rows"], (len(imported), checks["import_rows"])
    assert imported.columns[0] == "index"

    drug = pd.read_csv(os.path.join(args.data, "drug.csv"), dtype=str, keep_default_na=False, na_values=[""])
    digested = drug_digest(drug)
    assert len(digested) == checks["digest_reports"], (len(digested), checks["digest_reports"])

    device = pd.read_csv(os.path.join(args.data, "sampling_device.csv"), dtype=CODES,
                         parse_dates=["报告日期", "发现或获知日期"], keep_default_na=False, na_values=[""])
    for coverage, key in [(True, "sampled_coverage"), (False, "sampled_overall")]:
        sampled, distribution = sampling_run(device, coverage, rng)
        assert len(sampled) == checks[key], (key, len(sampled), checks[key])
        assert len(distribution) == checks["distribution_rows"], (len(distribution), checks["distribution_rows"])

    rows = [
        ("read three device exports", cpp["BM_ReadDeviceExports"], read_ms),
        ("mode-0 import, reading included", cpp["BM_ImportDeviceExports"],
         read_ms + best_of(lambda: import_reports(frames, units, agencies, cities, rng), repeat=1)),
        ("drug digest", cpp["BM_DrugDigest"], best_of(drug_digest, drug, repeat=args.repeat)),
        ("sampling run, 最大覆盖", cpp["BM_SamplingRun/0"],
         best_of(lambda: sampling_run(device, True, rng), repeat=args.repeat)),
        ("sampling run, 总体随机", cpp["BM_SamplingRun/1"],
         best_of(lambda: sampling_run(device, False, rng), repeat=args.repeat)),
    ]
    print(f"pandas {pd.__version__}; figures equal")
    print(f"{'operation':34} {'C++ ms':>9} {'pandas ms':>10} {'ratio':>7}")
    for label, c, p in rows:
        print(f"{label:34} {c:9.1f} {p:10.1f} {p / c:6.1f}x")
    import_cpp = cpp["BM_ImportDeviceExports"] - cpp["BM_ReadDeviceExports"]
    import_pandas = rows[1][2] - read_ms
    print(f"{'mode-0 import without reading':34} {import_cpp:9.1f} {import_pandas:10.1f} {import_pandas / import_cpp:6.1f}x")
    pandas_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"peak memory: C++ {cpp_peak:.0f} MB, pandas {pandas_peak:.0f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
