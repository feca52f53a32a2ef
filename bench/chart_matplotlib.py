#!/usr/bin/python3
"""Runs the chart benchmarks of bench/chart_bench.cpp in matplotlib (Agg, "Noto Sans CJK JP") and the
aggregation in pandas on the same data, and prints both timings and their ratio.

Usage: bench/chart_matplotlib.py [--build-dir build] [--repeat 5]
Needs Debian's python3-matplotlib and python3-pandas and a built build/bench/chart_bench.
"""
import argparse
import json
import os
import subprocess
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

from bench_common import best_of, run_folder

N = 100000
XS = np.arange(N, dtype=float)
YS = np.sin(XS / 500.0) * 100.0 + ((np.arange(N, dtype=np.int64) * 7919) % 1000) / 10.0
OUT = None  # the image, in the run's folder (set by main)
plt.rcParams["font.family"] = ["Noto Sans CJK JP"]
plt.rcParams["axes.unicode_minus"] = False


def decorate(fig, ax):
    ax.set_title("100000 点", fontsize=14)
    ax.set_xlabel("序号")
    ax.set_ylabel("数值")
    ax.legend(loc="upper right")
    fig.tight_layout()


def line(markers):
    fig = plt.figure(figsize=(10, 6), dpi=100)
    ax = fig.add_subplot(111)
    ax.plot(XS, YS, linewidth=2, marker="o" if markers else None, label="数值")
    decorate(fig, ax)
    fig.savefig(OUT, dpi=100)
    plt.close(fig)


def scatter():
    fig = plt.figure(figsize=(10, 6), dpi=100)
    ax = fig.add_subplot(111)
    ax.scatter(XS, YS, label="数值")
    decorate(fig, ax)
    fig.savefig(OUT, dpi=100)
    plt.close(fig)


def aggregate_frame():
    rows = 300000
    i = np.arange(rows, dtype=np.int64)
    return pd.DataFrame({
        "X": ["产品" + str(v) for v in (i * 2654435761) % 500],
        "G": ["组" + str(v) for v in i % 7],
        "V": i % 13,
    })


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    global OUT
    OUT = os.path.join(run_folder(), "chart_bench_mpl.png")
    binary = os.path.join(args.build_dir, "bench", "chart_bench")
    result = subprocess.run([binary, "--benchmark_format=json"], check=True, capture_output=True, text=True)
    ours = {b["name"]: b for b in json.loads(result.stdout)["benchmarks"]}
    df = aggregate_frame()
    assert len(df.groupby(["X", "G"], sort=False)["V"].sum()) == 3500
    theirs = {
        "BM_LineWithMarkersToPng/0": ("line, 100000 points", lambda: line(False)),
        "BM_LineWithMarkersToPng/1": ("line + circle markers", lambda: line(True)),
        "BM_ScatterToPng": ("scatter, 100000 points", scatter),
        "BM_AggregateRequest": ("groupby(sort=False).sum(), 300000 rows",
                                lambda: df.groupby(["X", "G"], sort=False)["V"].sum().reset_index()),
    }
    print(f"{'case':44} {'ours ms':>9} {'theirs ms':>10} {'ratio':>7}")
    for name, (label, fn) in theirs.items():
        mine = ours[name]["real_time"]
        other = best_of(fn, repeat=args.repeat)
        print(f"{label:44} {mine:9.1f} {other:10.1f} {other / mine:7.1f}x")
    pan = ours["BM_PanFrame"]
    print(f"pan frames per second (screen image): {pan.get('frames_per_s', 0):.1f}")


if __name__ == "__main__":
    sys.exit(main())
