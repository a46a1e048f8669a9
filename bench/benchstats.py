"""The spread of a set of runs, shared by bench/alternate.sh and bench/report.sh.

A figure is the median of its runs; its spread is the whole range (min .. max)
and the middle half (p25 .. p75, inclusive quartiles). The same rule as
bench/startup/run.sh uses for its own figures.

How sure the median is: ci_lo .. ci_hi, the distribution-free confidence
interval of at least 95% for the median (the order statistics k and n+1-k with
the largest k for which a binomial(n, 1/2) falls below k with a chance of at
most 2.5%). It narrows as runs are added, where the middle half only describes
how far single runs scatter; with five runs or fewer it is the whole range.
"""

import math
import statistics

STATS = ("median", "min", "max", "p25", "p75", "ci_lo", "ci_hi", "n")


def median_ci_ranks(n):
    """(k, n + 1 - k), 1-based, of the median's confidence interval of at least 95%."""
    k, below = 1, 0.0
    while k < n:
        # the chance that fewer than k + 1 of n runs fall below the median
        below += math.comb(n, k - 1) / 2**n
        if below + math.comb(n, k) / 2**n > 0.025:
            break
        k += 1
    return k, n + 1 - k


def spread(values):
    """{median, p25, p75, min, max, n} of the values that are not None, or None."""
    v = sorted(x for x in values if x is not None)
    if not v:
        return None
    q = statistics.quantiles(v, n=4, method="inclusive") if len(v) > 1 else [v[0]] * 3
    lo, hi = median_ci_ranks(len(v))
    return {"median": statistics.median(v), "p25": q[0], "p75": q[2], "min": v[0], "max": v[-1],
            "ci_lo": v[lo - 1], "ci_hi": v[hi - 1], "n": len(v)}


def scaled(s, factor):
    """The same spread in another unit (a positive factor keeps the order)."""
    return None if s is None else {k: (v * factor if k != "n" else v) for k, v in s.items()}


def text(s, fmt):
    """'median (min .. max; p25 .. p75)' with fmt applied to each number."""
    if s is None:
        return "n/a"
    return f"{fmt(s['median'])} ({fmt(s['min'])} .. {fmt(s['max'])}; {fmt(s['p25'])} .. {fmt(s['p75'])})"
