"""What the pandas comparison scripts share: timing a function as the C++ side does (best of a few
repetitions, in milliseconds)."""

import time


def best_of(fn, *args, repeat=5):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn(*args)
        best = min(best, time.perf_counter() - start)
    return best * 1000.0
