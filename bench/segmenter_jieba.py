#!/usr/bin/python3
"""Compares the segmenter benchmark with Debian's python3-jieba on the same texts.

Runs bench_segmenter (which writes its 100,000 synthetic narratives and its tokens into a
temporary folder), then cuts the same texts with jieba.lcut (precise mode, unknown-word recognition
on) and counts the words the same way (every token with a character that is not white space).
Prints both times, the speed ratio and the share of texts with the same tokens; exits with 1 when
fewer than 99 % of the texts agree or the benchmark is not at least 10 times faster.

    /usr/bin/python3 bench/segmenter_jieba.py [build/bench/bench_segmenter]
"""
import collections
import json
import logging
import os
import subprocess
import sys
import tempfile
import time

import jieba


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "bench", "bench_segmenter")
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run(
            [bench, "--benchmark_format=json"],
            env=dict(os.environ, VELTORA_BENCH_DIR=folder), capture_output=True, text=True, check=True)
        results = {b["name"].split("/")[0]: b for b in json.loads(run.stdout)["benchmarks"]}
        for name in ("BM_LoadSegmenter", "BM_SegmentAndCount"):
            if results[name].get("error_occurred"):
                sys.exit("%s failed: %s" % (name, results[name].get("error_message")))
        with open(os.path.join(folder, "texts.txt"), encoding="utf-8", newline="\n") as f:
            texts = f.read().split("\n")[:-1]
        with open(os.path.join(folder, "tokens.txt"), encoding="utf-8", newline="\n") as f:
            ours = [line.split("\x01") if line else [] for line in f.read().split("\n")[:-1]]

    assert len(texts) == len(ours) == 100_000, (len(texts), len(ours))
    jieba.setLogLevel(logging.WARNING)
    start = time.perf_counter()
    jieba.initialize()
    load_seconds = time.perf_counter() - start

    start = time.perf_counter()
    counts = collections.Counter()
    theirs = []
    for text in texts:
        tokens = jieba.lcut(text, HMM=True)
        counts.update(token for token in tokens if token.strip())
        theirs.append(tokens)
    jieba_seconds = time.perf_counter() - start

    same = sum(1 for a, b in zip(ours, theirs) if a == b)
    ours_seconds = results["BM_SegmentAndCount"]["real_time"] / 1000.0  # reported in ms
    ratio = jieba_seconds / ours_seconds
    agreement = same / len(texts)
    characters = sum(len(t) for t in texts)
    print("texts: %d (%d characters), distinct words: %d" % (len(texts), characters, len(counts)))
    print("load:     ours %.1f ms, jieba %.1f ms" % (results["BM_LoadSegmenter"]["real_time"], load_seconds * 1000))
    print("cut+count ours %.3f s, jieba %.3f s, %.1f times faster" % (ours_seconds, jieba_seconds, ratio))
    print("same tokens: %d of %d texts (%.3f %%)" % (same, len(texts), agreement * 100))
    shown = 0
    for text, a, b in zip(texts, ours, theirs):
        if a != b and shown < 5:
            shown += 1
            print("  differs: %r\n    ours  %r\n    jieba %r" % (text, a, b))
    ok = agreement >= 0.99 and ratio >= 10
    print("goals (>= 99 %% same, >= 10 times faster): %s" % ("met" if ok else "NOT met"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
