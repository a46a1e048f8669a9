#!/usr/bin/env bash
# Start-up of vextrell against two floors:
#   bench_startup_shape  the main window's widgets in plain Qt (menu bar with the
#                        five menus, a list of three items, a status bar label,
#                        the same font): the floor the goal is measured against;
#   bench_startup_floor  a bare Qt window that paints no text: a reference row.
# The three start in turn N times (default 30; the order rotates every round so
# that none is always first) on one private X display (scripts/session.sh),
# after one unmeasured warm-up each. Each run is a process of its own.
#
# Each program, on the first paint of its main window (the list's, for the
# program and the shape floor), prints one line on standard output (vextrell
# only when VEXTRELL_REPORT_FIRST_PAINT=1 is set), and two seconds later one
# more:
#
#   first-paint-ms=<milliseconds since launch, one decimal> rss-kb=<VmRSS in kB>
#   rss-2s-kb=<VmRSS in kB>
#
# "Launch" is VEXTRELL_LAUNCH_NS, the CLOCK_REALTIME time in nanoseconds this
# script takes just before it starts the program, so the figure includes loading
# the program and its libraries. A program that prints no such line within
# 20 seconds counts as "n/a". The floors exit after their second line; vextrell
# is ended with SIGTERM once it has printed (or given up on).
#
# Reported: per program the median and spread (min .. max, and the middle half)
# of the time and of the memory at first paint and 2 s after it; and, because a
# busy moment slows all three alike, the program against each floor as the
# median of the ratios (time) and differences (memory) of the runs of one round,
# with the median's 95% confidence interval (bench/benchstats.py).
# The load average is read before and after. The last lines are the same
# figures as key=value for bench/report.sh; the raw runs are in $STARTUP_RAW
# when that is set.
#
# usage: bash bench/startup/run.sh [N]
#   VEXTRELL_BIN_DIR=DIR  take the programs from DIR (default: build with
#                         scripts/build.sh, then use build/bin)
#   STARTUP_RAW=FILE      also keep every run (round, program, ms, kB, kB 2 s, load)
#   VEXTRELL_BASELINE=EXE a second build of the program (e.g. before a change),
#                         run as "baseline" in the same rounds and set against
#                         vextrell and the floors the same way
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=${1:-30}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [N]" >&2; exit 2; }
line_timeout_s=20
command -v python3 >/dev/null || { echo "run.sh needs python3" >&2; exit 2; }

if [ -n "${VEXTRELL_BIN_DIR:-}" ]; then
    bin=$VEXTRELL_BIN_DIR
else
    bash scripts/build.sh default >/dev/null
    bin=$PWD/build/bin
fi
names=(bench_startup_shape bench_startup_floor vextrell)
declare -A exe=([bench_startup_shape]=$bin/bench_startup_shape [bench_startup_floor]=$bin/bench_startup_floor
    [vextrell]=$bin/vextrell)
if [ -n "${VEXTRELL_BASELINE:-}" ]; then
    names+=(baseline)
    exe[baseline]=$(realpath "$VEXTRELL_BASELINE")
fi
for n in "${names[@]}"; do
    [ -x "${exe[$n]}" ] || echo "run.sh: no ${exe[$n]} (is VEXTRELL_BUILD_BENCH on?); its rows are n/a" >&2
done

dir=$(mktemp -d /tmp/vextrell-startup.XXXXXX)
cleanup() {
    bash scripts/session.sh stop "$dir" >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap cleanup EXIT
bash scripts/session.sh start "$dir" --owner $$ >/dev/null
# shellcheck disable=SC1091
source "$dir/session.env"
# Settings and network of its own, the same for every run, never the user's.
export XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
unset VEXTRELL_NETWORK

running() { # PID: a zombie has ended
    local state
    state=$(cut -d')' -f2 "/proc/$1/stat" 2>/dev/null | awk '{print $1}') || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# measure PROGRAM: prints "MS KB KB2S", "n/a" for what it did not report.
measure() {
    local out=$dir/run.out pid launch i
    : >"$out"
    [ -x "$1" ] || { echo "n/a n/a n/a"; return; }
    # The clock is read without a fork, as close to the start as bash allows.
    launch=${EPOCHREALTIME//[.,]/}000
    VEXTRELL_LAUNCH_NS=$launch VEXTRELL_REPORT_FIRST_PAINT=1 "$1" </dev/null >"$out" 2>>"$dir/stderr.log" &
    pid=$!
    for ((i = 0; i < line_timeout_s * 50; i++)); do
        grep -q '^rss-2s-kb=' "$out" && break
        running "$pid" || break
        sleep 0.02
    done
    if running "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        for ((i = 0; i < 100; i++)); do
            running "$pid" || break
            sleep 0.02
        done
        if running "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
    fi
    wait "$pid" 2>/dev/null || true
    local line later ms=n/a kb=n/a kb2=n/a
    line=$(grep -m1 '^first-paint-ms=' "$out" || true)
    later=$(grep -m1 '^rss-2s-kb=' "$out" || true)
    if [[ "$line" =~ ^first-paint-ms=([0-9.]+)\ rss-kb=([0-9]+) ]]; then
        ms=${BASH_REMATCH[1]} kb=${BASH_REMATCH[2]}
    fi
    if [[ "$later" =~ ^rss-2s-kb=([0-9]+) ]]; then kb2=${BASH_REMATCH[1]}; fi
    echo "$ms $kb $kb2"
}

load() { cut -d' ' -f1 /proc/loadavg; }

raw=$dir/runs.tsv
: >"$raw"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
for n in "${names[@]}"; do measure "${exe[$n]}" >/dev/null; done
for ((r = 1; r <= runs; r++)); do
    for ((k = 0; k < ${#names[@]}; k++)); do
        n=${names[$(((r + k) % ${#names[@]}))]}
        echo "$r $n $(measure "${exe[$n]}") $(load)" >>"$raw"
    done
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
[ -z "${STARTUP_RAW:-}" ] || cp "$raw" "$STARTUP_RAW"

python3 - "$raw" "$runs" "$DISPLAY" "$load_start" "$load_end" "$PWD/bench" <<'EOF'
import sys

raw, runs, display, load_start, load_end, here = sys.argv[1:7]
sys.path.insert(0, here)
from benchstats import STATS, spread  # noqa: E402
rows = [line.split() for line in open(raw) if line.strip()]
by = {}  # program -> round -> (ms, kb, kb2)
loads = []
for rnd, name, ms, kb, kb2, ld in rows:
    num = lambda v: None if v == "n/a" else float(v)
    by.setdefault(name, {})[int(rnd)] = (num(ms), num(kb), num(kb2))
    loads.append(float(ld))

def column(name, i):
    return [t[i] for t in by.get(name, {}).values() if t[i] is not None]

def paired(name, floor, i, how):
    a, b = by.get(name, {}), by.get(floor, {})
    out = []
    for rnd in a:
        if rnd in b and a[rnd][i] is not None and b[rnd][i] is not None and (how == "diff" or b[rnd][i] > 0):
            out.append(a[rnd][i] / b[rnd][i] if how == "ratio" else a[rnd][i] - b[rnd][i])
    return spread(out)

print(f"Start-up to first paint on a private {display} (1280x800x24), {runs} rounds of the programs in turn "
      f"(order rotating), one process per run; load average {load_start} before, {load_end} after.")
print("Per program: median (min .. max; middle half), runs reported")
keys = []
def fmt(q, f):
    return "n/a" if q is None else f"{f(q['median'])} ({f(q['min'])} .. {f(q['max'])}; {f(q['p25'])} .. {f(q['p75'])})"
ms = lambda v: f"{v:.1f}"
kb = lambda v: f"{v:.0f}"
programs = ["bench_startup_shape", "bench_startup_floor", "vextrell"] + (["baseline"] if "baseline" in by else [])
for name in programs:
    t, m, m2 = spread(column(name, 0)), spread(column(name, 1)), spread(column(name, 2))
    n = t["n"] if t else 0
    print(f"  {name:21s} {fmt(t, ms)} ms, {n} runs")
    print(f"  {'':21s} {fmt(m, kb)} kB at first paint")
    print(f"  {'':21s} {fmt(m2, kb)} kB 2 s later")
    for key, q in (("ms", t), ("kb", m), ("kb2s", m2)):
        for stat in STATS:
            keys.append((f"{name}.{key}.{stat}", "n/a" if q is None else q[stat]))
print("Against each floor, run by run within a round: median (min .. max; middle half)")
pairs = [("vextrell", "bench_startup_shape", "shape"), ("vextrell", "bench_startup_floor", "bare")]
if "baseline" in by:
    pairs += [("baseline", "bench_startup_shape", "shape"), ("vextrell", "baseline", "baseline")]
for prog, floor, short in pairs:
    r = paired(prog, floor, 0, "ratio")
    d, d2 = paired(prog, floor, 1, "diff"), paired(prog, floor, 2, "diff")
    x = lambda v: f"{v:.2f}x"
    s = lambda v: f"{v:+.0f}"
    ci = "" if r is None else f"; the median's 95% confidence interval {x(r['ci_lo'])} .. {x(r['ci_hi'])}"
    print(f"  {prog} / {floor}: time {fmt(r, x)}, {r['n'] if r else 0} pairs{ci}")
    print(f"  {prog} - {floor}: memory at first paint {fmt(d, s)} kB; 2 s later {fmt(d2, s)} kB")
    for key, q in (("ratio", r), ("kb_delta", d), ("kb2s_delta", d2)):
        for stat in STATS:
            keys.append((f"{prog}_vs_{short}.{key}.{stat}", "n/a" if q is None else q[stat]))
keys.append(("runs", runs))
keys.append(("load.start", load_start.replace(" ", ",")))
keys.append(("load.end", load_end.replace(" ", ",")))
keys.append(("load.during.median", spread(loads)["median"] if loads else "n/a"))
keys.append(("load.during.max", max(loads) if loads else "n/a"))
for k, v in keys:
    print(f"result {k}={v:.10g}" if isinstance(v, float) else f"result {k}={v}")
EOF
