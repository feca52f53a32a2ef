#!/usr/bin/python3
"""Prints the reference figures of regression_test.cpp's ScaledDesigns: statsmodels' fits (OLS, and
Logit, Poisson and MNLogit by Newton) of three designs that are of full rank although the raw cross
product X'X cannot tell their columns apart: a date code 20240101…20240131 beside the constant,
a count 1e8 + 0…99, and a column a millionth (relative) from another.

statsmodels fits each design in coordinates where its columns are well apart (the same model:
X·A with the columns centred, the near column taken as its difference to the other, each scaled),
and the coefficients and their covariance are mapped back by A (b = A c, V = A C Aᵀ). An
independent Newton iteration in 50-digit arithmetic (mpmath) on the raw design confirms every
figure. Run with Debian's python3-statsmodels and python3-mpmath when the cases change:
/usr/bin/python3 scaled_designs_statsmodels.py
The tests keep the printed constants; they never run Python."""
import warnings

import mpmath
import numpy as np
import statsmodels.api as sm
from scipy import stats

warnings.simplefilter("ignore")
mpmath.mp.dps = 50


def noise(i):
    return ((i * 17) % 11 - 5) / 5.0


# The cases as regression_test.cpp builds them: every value from whole numbers by the same
# floating-point operations in the same order.
def cases():
    out = []
    i = np.arange(31)
    date = 20240101.0 + i
    out.append(("日期码", [date], lambda X: centred(X),
                3 + 0.05 * i + noise(i), (10 + i + (i * i) // 20 + (i * 7) % 5).astype(float),
                (((i * 7) % 31) + i > 30).astype(float), (((i * 5) % 3 + i // 11) % 3).astype(float)))
    i = np.arange(100)
    out.append(("计数", [1e8 + i], lambda X: centred(X),
                3 + 0.02 * i + noise(i), (5 + i // 10 + (i * 7) % 5).astype(float),
                (((i * 7) % 100) + i > 100).astype(float), (((i * 5) % 3 + i // 34) % 3).astype(float)))
    i = np.arange(60)
    x1 = 1e6 * (1 + ((i * 37) % 101) / 101.0)
    x2 = x1 * (1 + 1e-6 * (((i * 53) % 17) - 8) / 8.0)
    out.append(("近", [x1, x2], lambda X: differenced(X),
                1 + 1e-6 * x1 + noise(i), (3 + (i * 7) % 5 + i // 20).astype(float),
                ((((i * 7) % 60) + i) > 60).astype(float), (((i * 5) % 3 + i // 20) % 3).astype(float)))
    return out


# The well-apart coordinates: W computed from the cells directly (x − mean, x2 − x1: exact here),
# and A with X·A = W, for mapping the estimates back.
def scaled(A, W):
    for j in range(1, W.shape[1]):
        sd = W[:, j].std()
        A[:, j] /= sd
        W[:, j] /= sd
    return W, A


def centred(X):
    A = np.eye(X.shape[1])
    A[0, 1:] = -X[:, 1:].mean(axis=0)
    W = X.copy()
    W[:, 1:] -= X[:, 1:].mean(axis=0)
    return scaled(A, W)


def differenced(X):
    # columns 1, x1 − mean, x2 − x1 − mean of that
    d = X[:, 2] - X[:, 1]
    A = np.eye(3)
    A[0, 1] = -X[:, 1].mean()
    A[1, 2] = -1
    A[0, 2] = -d.mean()
    W = np.column_stack([X[:, 0], X[:, 1] - X[:, 1].mean(), d - d.mean()])
    return scaled(A, W)


def fitted(model, X, y):
    if model == "linear":
        return sm.OLS(y, X).fit()
    kind = {"poisson": sm.Poisson, "logistic": sm.Logit, "multinomial": sm.MNLogit}[model]
    return kind(y, X).fit(method="newton", maxiter=500, disp=0, tol=1e-14)


def reference(model, W, A, y):
    result = fitted(model, W, y)
    c = np.asarray(result.params)
    if c.ndim == 1:
        c = c[:, None]
    k, blocks = c.shape
    cov = np.asarray(result.cov_params())
    big = np.kron(np.eye(blocks), A)
    b = big @ c.ravel(order="F")
    V = big @ cov @ big.T
    se = np.sqrt(np.diag(V))
    z = b / se
    p = 2 * (stats.t.sf(np.abs(z), result.df_resid) if model == "linear" else stats.norm.sf(np.abs(z)))
    return b, se, p


def precise(model, X, y):
    """Newton in 50 digits on the raw design (least squares: its normal equations)."""
    n, k = X.shape
    Xm = mpmath.matrix([[mpmath.mpf(float(v)) for v in row] for row in X])
    levels = sorted(set(y)) if model == "multinomial" else None
    blocks = len(levels) - 1 if levels else 1
    if model == "linear":
        xtx = Xm.T * Xm
        b = mpmath.lu_solve(xtx, Xm.T * mpmath.matrix([mpmath.mpf(float(v)) for v in y]))
        r = [mpmath.mpf(float(y[i])) - sum(Xm[i, j] * b[j] for j in range(k)) for i in range(n)]
        s2 = sum(v * v for v in r) / (n - k)
        inv = mpmath.inverse(xtx)
        return [b[j] for j in range(k)], [mpmath.sqrt(s2 * inv[j, j]) for j in range(k)]
    size = k * blocks
    b = mpmath.matrix(size, 1)
    if model == "poisson":
        b[0] = mpmath.log(mpmath.mpf(float(np.mean(y))))
    for _ in range(200):
        g = mpmath.matrix(size, 1)
        H = mpmath.matrix(size, size)
        for i in range(n):
            x = [Xm[i, j] for j in range(k)]
            if model == "multinomial":
                eta = [sum(x[j] * b[l * k + j] for j in range(k)) for l in range(blocks)]
                e = [mpmath.exp(v) for v in eta]
                den = 1 + sum(e)
                p = [v / den for v in e]
                own = levels.index(y[i])
                for l in range(blocks):
                    resid = p[l] - (1 if own == l + 1 else 0)
                    for j in range(k):
                        g[l * k + j] += x[j] * resid
                    for m in range(blocks):
                        w = p[l] * ((1 if l == m else 0) - p[m])
                        for j in range(k):
                            for jj in range(k):
                                H[l * k + j, m * k + jj] += w * x[j] * x[jj]
                continue
            eta = sum(x[j] * b[j] for j in range(k))
            if model == "poisson":
                mu = mpmath.exp(eta)
                resid, w = mu - y[i], mu
            else:
                mu = 1 / (1 + mpmath.exp(-eta))
                resid, w = mu - y[i], mu * (1 - mu)
            for j in range(k):
                g[j] += x[j] * resid
                for jj in range(k):
                    H[j, jj] += w * x[j] * x[jj]
        step = mpmath.lu_solve(H, g)
        b = b - step
        if max(abs(v) for v in step) < mpmath.mpf(10) ** -40:
            break
    inv = mpmath.inverse(H)
    return [b[j] for j in range(size)], [mpmath.sqrt(inv[j, j]) for j in range(size)]


def main():
    worst = 0.0
    for name, columns, transform, *outcomes in cases():
        X = np.column_stack([np.ones(len(columns[0]))] + columns)
        W, A = transform(X)
        print(f"// {name}")
        for model, y in zip(["linear", "poisson", "logistic", "multinomial"], outcomes):
            b, se, p = reference(model, W, A, y)
            pb, pse = precise(model, X, y)
            for j in range(len(b)):
                worst = max(worst, abs(b[j] - float(pb[j])) / float(pse[j]), abs(se[j] / float(pse[j]) - 1))
            print(f'{{"{model}", {{{", ".join(repr(v) for v in b)}}}, {{{", ".join(repr(v) for v in se)}}}, '
                  f'{{{", ".join(repr(v) for v in p)}}}}},')
    print(f"// statsmodels against 50 digits: {worst:.2g} (standard errors, or relative)")


main()
