"""What the pandas comparison scripts share: the folder of a run's files, timing a function as the
C++ side does (best of a few repetitions, in milliseconds), and running a C++ benchmark program for
its times and peak memory."""

import atexit
import json
import os
import shutil
import subprocess
import tempfile
import time


def run_folder(given=None):
    """The folder of this run's files: `given` when the user names one (created when missing, kept, so
    that a later run reuses its generated inputs), otherwise a fresh folder below the system's
    temporary folder ($TMPDIR), removed when the script ends; two runs side by side never share a
    file. It is set as VELTORA_BENCH_DIR for the benchmark programs and the script's own child
    processes, which write and read their files there (bench/run_folder.h)."""
    if given:
        os.makedirs(given, exist_ok=True)
        folder = given
    else:
        folder = tempfile.mkdtemp(prefix="veltora-bench-")
        atexit.register(shutil.rmtree, folder, ignore_errors=True)
    os.environ["VELTORA_BENCH_DIR"] = folder
    return folder


def best_of(fn, *args, repeat=5):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn(*args)
        best = min(best, time.perf_counter() - start)
    return best * 1000.0


def cpp_benchmarks(binary, data_dir):
    """Runs a Google Benchmark program with VELTORA_BENCH_DIR set to `data_dir`; returns the real time in
    milliseconds of each benchmark by its name (up to the first "/") and the largest peak_rss_MB."""
    out = subprocess.run([binary, "--benchmark_format=json"], check=True, capture_output=True, text=True,
                         env=dict(os.environ, VELTORA_BENCH_DIR=data_dir)).stdout
    times, peak = {}, 0.0
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        times[b["name"].split("/")[0]] = b["real_time"] * scale
        peak = max(peak, b.get("peak_rss_MB", 0.0))
    return times, peak
