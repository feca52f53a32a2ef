#!/usr/bin/python3
"""Runs the computations of bench/rws_bench.cpp in statsmodels, scipy and pandas on the same
generated study table, checks that both sides give the same results, and prints both timings,
their ratio and the peak memory of each side.

Results checked (the C++ side's are written by build/bench/rws_data):
- the fits: coefficients, standard errors, statistics, p values and 95 % bounds within 1e-6
  relative for least squares and the Newton fits, the BFGS and L-BFGS optima within 1e-4;
- the propensity run: scores against statsmodels' predictions (1e-6), the AUC against scipy's
  Mann-Whitney U / (n1 * n0), and on the C++ scores the matched rows (scipy's cKDTree), the five
  strata (pandas qcut) and the clipped weights (numpy) exactly.

Timed on the statsmodels side as the tool ran them: the formula fit with its summary; the propensity
run with formula fit, predict, AUC, cKDTree matching, qcut and clipped weights; the encodings with
map, a binning function, get_dummies and the two scalings.

Usage: bench/rws_statsmodels.py [--build-dir build] [--repeat 3]
Needs Debian's python3-pandas, python3-scipy and python3-statsmodels, and a built
build/bench/rws_bench and build/bench/rws_data.
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile

import numpy as np
import pandas as pd
import scipy
import scipy.stats
import statsmodels
import statsmodels.formula.api as smf
from scipy.spatial import cKDTree

from bench_common import best_of

ROWS = 300000
SEED = "20261217"
COVARIATES = ["x2", "x3", "x4", "x5", "x6", "x7", "x8", "flag"]


def formula(outcome):
    return f"{outcome} ~ x1 + " + " + ".join(COVARIATES)


def fit(df, model, method="newton"):
    if model == "linear":
        result = smf.ols(formula("y_linear"), df).fit()
    elif model == "logistic":
        result = smf.logit(formula("y_logit"), df).fit(method=method, maxiter=500, disp=0)
    elif model == "poisson":
        result = smf.poisson(formula("y_count"), df).fit(method=method, maxiter=500, disp=0)
    else:
        result = smf.mnlogit(formula("y_multi"), df).fit(method=method, maxiter=500, disp=0)
    result.summary()
    return result


TERMS = ["Intercept", "x1"] + COVARIATES


def table_of(result):
    """The estimates in the C++ order: the constant, x1, the confounders as listed (patsy puts the
    boolean flag, as "flag[T.True]", before the numeric terms), block after block."""
    def order(frame):
        frame = pd.DataFrame(frame) if not isinstance(frame, pd.DataFrame) else frame
        frame = frame.rename(index={"flag[T.True]": "flag"})
        return frame.loc[TERMS].T.values.ravel()

    conf = result.conf_int()
    if conf.index.nlevels > 1:  # multinomial: (level, term) rows
        levels = conf.index.get_level_values(0).unique()
        lower = np.concatenate([order(conf.loc[level].iloc[:, [0]]) for level in levels])
        upper = np.concatenate([order(conf.loc[level].iloc[:, [1]]) for level in levels])
    else:
        lower, upper = order(conf.iloc[:, [0]]), order(conf.iloc[:, [1]])
    return {"params": order(result.params), "bse": order(result.bse), "stat": order(result.tvalues),
            "p": order(result.pvalues), "lower": lower, "upper": upper}


def compare(name, ours, theirs, tolerance, keys=("params", "bse", "stat", "p", "lower", "upper")):
    worst = 0.0
    for key in keys:
        a, b = np.asarray(ours[key], dtype=float), np.asarray(theirs[key], dtype=float)
        scale = np.maximum(np.abs(b), 1e-300)
        # p values that underflow to 0 on either side compare absolutely.
        rel = np.where((a == 0) | (b == 0), np.abs(a - b), np.abs(a - b) / scale)
        worst = max(worst, float(rel.max()))
    status = "ok" if worst <= tolerance else "DIFFERS"
    print(f"  {name:20} largest relative difference {worst:.2e} (tolerance {tolerance:g}) {status}")
    return worst <= tolerance


def propensity(df):
    model = smf.logit("treat ~ " + " + ".join(["x1"] + COVARIATES + ["group"]), df).fit(disp=0)
    scores = model.predict(df)
    treated = df["treat"] == 1
    u = scipy.stats.mannwhitneyu(scores[treated], scores[~treated]).statistic
    auc = u / (treated.sum() * (~treated).sum())
    matched = match(df["treat"].values, scores.values)
    strata = pd.qcut(scores, q=5, labels=False)
    weights = weigh(df["treat"].values, scores.values)
    return scores, auc, matched, strata, weights


def match(treat, scores):
    treated = np.flatnonzero(treat == 1)
    control = np.flatnonzero(treat == 0)
    tree = cKDTree(scores[control].reshape(-1, 1))
    _, nearest = tree.query(scores[treated].reshape(-1, 1), k=1)
    return np.concatenate([treated, control[nearest]])


def weigh(treat, scores):
    raw = np.where(treat == 1, 1 / scores, 1 / (1 - scores))
    finite = raw[np.isfinite(raw)]
    return np.clip(raw, np.quantile(finite, 0.01), np.quantile(finite, 0.99))


def encodings(df):
    out = df.copy()
    out["group_编码后"] = out["group"].map({"g0": "0", "g1": "1", "g2": "2", "g3": "3", "g4": "4"})
    lo, hi = out["y_count"].min(), out["y_count"].max()
    w = (hi - lo) / 3
    bins = [(lo + i * w, lo + (i + 1) * w, str(i)) for i in range(3)]

    def bin_value(x):
        for a, b, label in bins:
            if a <= x <= b:
                return label
        return np.nan

    out["y_count_分段编码后"] = out["y_count"].apply(bin_value)
    dummies = pd.get_dummies(out["group"], prefix="group").iloc[:, 1:].astype(int)
    out = pd.concat([out, dummies], axis=1)
    x1 = out["x1"]
    out["x1_缩放后"] = (x1 - x1.mean()) / x1.std(ddof=0)
    x2 = out["x2"]
    out["x2_缩放后"] = (x2 - x2.min()) / (x2.max() - x2.min())
    return out


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(top, "build"))
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    bench_dir = os.path.join(args.build_dir, "bench")

    out = subprocess.run([os.path.join(bench_dir, "rws_bench"), "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    cpp, cpp_peak = {}, {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        cpp[b["name"].split("/")[0]] = b["real_time"] * scale
        cpp_peak[b["name"].split("/")[0]] = b.get("peak_rss_MB", 0.0)

    ok = True
    with tempfile.TemporaryDirectory() as folder:
        paths = [os.path.join(folder, name) for name in ("study.csv", "fits.json", "propensity.csv", "matched.txt")]
        subprocess.run([os.path.join(bench_dir, "rws_data"), str(ROWS), SEED] + paths, check=True)
        df = pd.read_csv(paths[0], float_precision="round_trip")
        with open(paths[1], encoding="utf-8") as source:
            ours = json.load(source)
        ours_rows = pd.read_csv(paths[2], float_precision="round_trip")
        ours_matched = np.loadtxt(paths[3], dtype=np.int64)

        print(f"statsmodels {statsmodels.__version__}, scipy {scipy.__version__}, pandas {pd.__version__}")
        print("results:")
        checks = [("linear", "linear", "newton"), ("logit_newton", "logistic", "newton"),
                  ("poisson", "poisson", "newton"), ("multinomial", "multinomial", "newton")]
        for name, model, method in checks:
            ok &= compare(name, ours[name], table_of(fit(df, model, method)), 1e-6)
        # The quasi-Newton optima: each side's coefficients within 1e-4 of the other's and of the
        # Newton optimum (statsmodels stops its BFGS at a gradient of 1e-5, ours runs closer).
        newton = table_of(fit(df, "logistic", "newton"))
        for name, method in (("logit_bfgs", "bfgs"), ("logit_lbfgs", "lbfgs")):
            theirs = table_of(fit(df, "logistic", method))
            gap = max(float(np.max(np.abs(np.asarray(ours[name]["params"]) - theirs["params"]))),
                      float(np.max(np.abs(np.asarray(ours[name]["params"]) - newton["params"]))))
            print(f"  {name:20} largest coefficient difference {gap:.2e} (tolerance 1e-4) {'ok' if gap <= 1e-4 else 'DIFFERS'}")
            ok &= gap <= 1e-4

        scores, auc, _, _, _ = propensity(df)
        score_diff = float(np.max(np.abs(scores.values - ours_rows["propensity_score"].values) / scores.values))
        print(f"  propensity scores    largest relative difference {score_diff:.2e}")
        ok &= score_diff <= 1e-6
        print(f"  AUC                  C++ {ours['auc']:.15f}, scipy {auc:.15f}")
        ok &= abs(ours["auc"] - auc) <= 1e-12
        # Matching, strata and weights on the C++ scores must be equal.
        cpp_scores = ours_rows["propensity_score"].values
        treat = df["treat"].values
        same_matched = np.array_equal(match(treat, cpp_scores), ours_matched)
        same_strata = np.array_equal(pd.qcut(cpp_scores, q=5, labels=False), ours_rows["strata"].values)
        same_weights = np.array_equal(weigh(treat, cpp_scores), ours_rows["weight"].values)
        print(f"  matched rows equal {same_matched}, strata equal {same_strata}, weights equal {same_weights}")
        ok &= same_matched and same_strata and same_weights

        rows = [
            ("BM_LinearFit", "least squares + summary", lambda: fit(df, "linear")),
            ("BM_LogitNewton", "logistic, Newton + summary", lambda: fit(df, "logistic", "newton")),
            ("BM_LogitBfgs", "logistic, BFGS + summary", lambda: fit(df, "logistic", "bfgs")),
            ("BM_LogitLbfgs", "logistic, L-BFGS + summary", lambda: fit(df, "logistic", "lbfgs")),
            ("BM_PoissonNewton", "Poisson, Newton + summary", lambda: fit(df, "poisson", "newton")),
            ("BM_MultinomialNewton", "multinomial, Newton + summary", lambda: fit(df, "multinomial", "newton")),
            ("BM_PropensityRun", "propensity run (fit, AUC, match, strata, weights)", lambda: propensity(df)),
            ("BM_Encodings", "encodings (map, bins, one-hot, 2 scalings)", lambda: encodings(df)),
        ]
        print(f"{'operation (300,000 rows)':52} {'C++ ms':>9} {'Python ms':>10} {'ratio':>7}")
        for name, label, fn in rows:
            p = best_of(fn, repeat=args.repeat)
            c = cpp[name]
            print(f"{label:52} {c:9.1f} {p:10.1f} {p / c:6.1f}x")
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"peak memory: C++ {max(cpp_peak.values()):.0f} MB, Python {peak:.0f} MB")
    print("all results equal" if ok else "RESULTS DIFFER")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
