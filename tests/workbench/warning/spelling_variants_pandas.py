#!/usr/bin/python3
"""Prints the reference figures of warning_engine_test.cpp's SpellingVariants: the device warning
in pandas (bench/warning_pandas.py's keti, stage by stage as the workbench runs it) on a generated
device export of 2,400 rows (seed 7) in which one registration number carries a large product
and two spelling variants of it (a name with a stray "*", reported now and then and a few times in
the current month; a holder with another company form), for
the warning date 2024-12-30 and the windows 月份窗口 and 季度窗口: every product row of that
number with its report count, history figures, scores and explanation.

Run once with the system interpreter when the case changes (it writes the export with the built
build/bench/export_data): /usr/bin/python3 spelling_variants_pandas.py [--build-dir build]
The tests keep the printed constants; they never run Python."""
import argparse
import os
import subprocess
import sys
import tempfile

import pandas as pd

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(TOP, "bench"))
from warning_pandas import keti  # noqa: E402

ROWS, SEED, TIMEX = 2400, 7, "2024-12-30"
HOLDER, NAME, CERT = "康泰医疗器械有限公司", "中心静脉导管", "国械注准20183770001"


# The products of the certificate, as warning_engine_test.cpp's spellingVariants() sets them: the
# large product in seven batches, the misspelt name about once a month and a few times in the
# current one.
def with_variants(df):
    december = pd.Timestamp("2024-12-01")
    for row in range(len(df)):
        if row % 3 == 0:
            key = (HOLDER, NAME)
            df.loc[row, "产品批号"] = f"DG-{row % 7}"
        elif row % 101 == 7 or (row % 17 == 1 and df.loc[row, "报告日期"] >= december):
            key = (HOLDER, "中心静脉*导管")
        elif row % 211 == 11:
            key = ("康泰医疗器械股份有限公司", NAME)
        else:
            continue
        df.loc[row, ["上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号"]] = [key[0], "无源", key[1], CERT]
    return df


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(TOP, "build"))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "device.csv")
        subprocess.run([os.path.join(args.build_dir, "bench", "export_data"), "device", str(ROWS), str(SEED), path],
                       check=True)
        device = pd.read_csv(path, dtype={"报告编码": str, "报告表编码": str}, parse_dates=["报告日期", "事件发生日期"],
                             keep_default_na=False, na_values=[""])
    device = with_variants(device)
    # The test's parameter set (wholeWeights()).
    kx = pd.DataFrame({"参数": [str(i) for i in range(1, 9)], "权重": [10, 2, 5, 3, 1, 3, 1, -2],
                       "值": [None, None, None, "死亡|休克", "过敏", "起搏器", "口罩", "包装破损"]})
    columns = ["上市许可持有人名称", "产品名称", "证号计数", "历史均值", "历史标准差", "风险评分-历史", "历史批号均值",
               "历史批号标准差", "风险评分-批号", "总体评分", "评分说明"]
    for window in ["月份窗口", "季度窗口"]:
        result = keti(TIMEX, window, "报告日期", device, kx)[0]
        rows = result[result["注册证编号/曾用注册证编号"] == CERT]
        print(f"// {window}")
        for _, row in rows.iterrows():
            cells = []
            for c in columns:
                v = row[c]
                cells.append('"nan"' if pd.isna(v) else f'"{v}"' if isinstance(v, str) else f'"{v!r}"')
            print("{" + ", ".join(cells) + "},")


main()
