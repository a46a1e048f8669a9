"""The spread of a set of runs, shared by bench/alternate.sh and bench/report.sh.

A figure is the median of its runs; its spread is the whole range (min .. max)
and the middle half (p25 .. p75, inclusive quartiles). The same rule as
bench/startup/run.sh uses for its own figures.
"""

import statistics

STATS = ("median", "min", "max", "p25", "p75", "n")


def spread(values):
    """{median, p25, p75, min, max, n} of the values that are not None, or None."""
    v = sorted(x for x in values if x is not None)
    if not v:
        return None
    q = statistics.quantiles(v, n=4, method="inclusive") if len(v) > 1 else [v[0]] * 3
    return {"median": statistics.median(v), "p25": q[0], "p75": q[2], "min": v[0], "max": v[-1], "n": len(v)}


def scaled(s, factor):
    """The same spread in another unit (a positive factor keeps the order)."""
    return None if s is None else {k: (s[k] * factor if k != "n" else s[k]) for k in STATS}


def text(s, fmt):
    """'median (min .. max; p25 .. p75)' with fmt applied to each number."""
    if s is None:
        return "n/a"
    return f"{fmt(s['median'])} ({fmt(s['min'])} .. {fmt(s['max'])}; {fmt(s['p25'])} .. {fmt(s['p75'])})"
