#!/usr/bin/env bash
# Two or more benchmarks of one Google Benchmark program set against each other
# run by run: each in a process of its own, in turn, ROUNDS times (default 10;
# the order rotates every round so that none is always first), with the page
# cache settled before every run. The first benchmark named is the subject, the
# others its floors: per round its time over each floor's (and each floor's over
# its own, as a speed), and the difference, then the median and spread of those
# per-round figures. A busy moment slows the runs of one round alike, so the
# per-round figures hold up better than the ratio of two medians would.
#
# Before every run: sync, then the page cache dropped when that is allowed here
# (VEXTRELL_DROP_CACHES, below), then a wait (at most 20 s) until the dirty and
# writeback pages are under 64 MB again: a copy must not pay for the writeback
# of what an earlier run wrote. The 1-minute load average is read before each run.
#
# usage: bash bench/alternate.sh [ROUNDS] PROGRAM NAME=BENCH NAME=BENCH [NAME=BENCH...]
#   BENCH is a benchmark's name up to a '/' or its end (BM_PutFile/1024 is
#   BM_PutFile/1024/iterations:3/real_time, not BM_PutFileFromTmpfs/1024).
#   VEXTRELL_BIN_DIR=DIR     take PROGRAM from DIR (default: build with
#                            scripts/build.sh default, then use build/bin)
#   ALTERNATE_OUT=DIR        keep every run's JSON (r<round>-<NAME>.json) and the
#                            table of runs (runs.tsv) there
#   ALTERNATE_WORK=DIR       run the programs in DIR (what they write lands
#                            there; default: a folder beside the binary folder)
#   ALTERNATE_PER=COUNTER    also give the difference per unit of the subject's
#                            counter COUNTER, in microseconds (e.g. steps)
#   ALTERNATE_TIMEOUT=S      seconds before one run is given up (default 900)
#   VEXTRELL_DROP_CACHES=    auto (default: drop the page cache when
#                            /proc/sys/vm/drop_caches takes it), 0 (sync and let
#                            writeback settle only), 1 (drop, or fail)
#
# Output: a few lines for a person, then the figures as "result key=value"
# lines for bench/report.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD

usage() { echo "usage: $0 [ROUNDS] PROGRAM NAME=BENCH NAME=BENCH [NAME=BENCH...]" >&2; exit 2; }
rounds=10
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then rounds=$1; shift; fi
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || usage
[ $# -ge 3 ] || usage
program=$1
shift
names=()
declare -A bench=()
for arg in "$@"; do
    [[ "$arg" =~ ^([A-Za-z0-9_]+)=(BM_[^[:space:]]+)$ ]] || usage
    [ -z "${bench[${BASH_REMATCH[1]}]:-}" ] || { echo "$0: $arg: the name is taken" >&2; exit 2; }
    names+=("${BASH_REMATCH[1]}")
    bench[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
done
command -v python3 >/dev/null || { echo "alternate.sh needs python3" >&2; exit 2; }
limit=${ALTERNATE_TIMEOUT:-900}

if [ -n "${VEXTRELL_BIN_DIR:-}" ]; then
    bin=$(cd "$VEXTRELL_BIN_DIR" && pwd)
else
    bash scripts/build.sh default >/dev/null
    bin=$here/build/bin
fi
exe=$bin/$program
[ -x "$exe" ] || { echo "$0: no $exe" >&2; exit 1; }

tmp=$(mktemp -d /tmp/vextrell-alternate.XXXXXX)
out=${ALTERNATE_OUT:-$tmp/out}
work=${ALTERNATE_WORK:-$(dirname "$bin")/alternate-work}
mkdir -p "$out" "$work"
work=$(cd "$work" && pwd)
trap 'rm -rf "$tmp"' EXIT

drop=${VEXTRELL_DROP_CACHES:-auto}
case $drop in auto | 0 | 1) ;; *) echo "$0: VEXTRELL_DROP_CACHES is auto, 0 or 1" >&2; exit 2 ;; esac
caches=synced
if [ "$drop" != 0 ]; then
    sync
    if (echo 1 >/proc/sys/vm/drop_caches) 2>/dev/null; then
        caches=dropped
    elif [ "$drop" = 1 ]; then
        echo "$0: the page cache cannot be dropped here" >&2
        exit 1
    fi
fi

dirty_kb() { awk '/^(Dirty|Writeback):/ {s += $2} END {print s + 0}' /proc/meminfo; }

settle() {
    local i
    sync
    [ "$caches" != dropped ] || echo 1 >/proc/sys/vm/drop_caches
    for ((i = 0; i < 20; i++)); do
        [ "$(dirty_kb)" -lt 65536 ] && return
        sleep 1
        sync
    done
}

raw=$out/runs.tsv
printf 'round\tname\tstatus\tload1\tdirty_kb\tjson\n' >"$raw"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 1; r <= rounds; r++)); do
    for ((k = 0; k < ${#names[@]}; k++)); do
        n=${names[$(((r + k) % ${#names[@]}))]}
        json=$out/r$r-$n.json
        rm -f "$json"
        settle
        load=$(cut -d' ' -f1 /proc/loadavg)
        dirty=$(dirty_kb)
        rm -rf "${work:?}/run"
        mkdir -p "$work/run"
        status=0
        (cd "$work/run" && timeout "$limit" "$exe" "--benchmark_filter=^${bench[$n]}(/|\$)" \
            --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json \
            >"$tmp/stdout" 2>"$tmp/stderr" </dev/null) || status=$?
        rm -rf "${work:?}/run"
        if [ "$status" != 0 ]; then
            echo "alternate.sh: round $r, $n: exit $status ($(tail -n1 "$tmp/stderr"))" >&2
        fi
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$r" "$n" "$status" "$load" "$dirty" "$json" >>"$raw"
    done
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
rmdir "$work" 2>/dev/null || true

python3 - "$raw" "$rounds" "$program" "$caches" "$load_start" "$load_end" "${ALTERNATE_PER:-}" "${names[@]}" <<'EOF'
import json, os, sys

sys.path.insert(0, os.path.join(os.getcwd(), "bench"))
from benchstats import STATS, spread, text

raw, rounds, program, caches, load_start, load_end, per = sys.argv[1:8]
names = sys.argv[8:]
TIME = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
STANDARD = {"family_index", "per_family_instance_index", "repetitions", "repetition_index", "threads",
            "iterations", "real_time", "cpu_time"}

runs = {}  # name -> round -> {"s": seconds, counters...}
loads, failed, iterations = [], 0, {}
lines = [l.rstrip("\n").split("\t") for l in open(raw)][1:]
for rnd, name, status, load, dirty, path in lines:
    loads.append(float(load))
    entry = None
    try:
        found = [b for b in json.load(open(path))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
        entry = found[0] if found and not found[0].get("error_occurred") else None
    except (OSError, ValueError, KeyError):
        pass
    if status != "0" or entry is None:
        failed += 1
        continue
    figures = {"s": entry["real_time"] * TIME.get(entry.get("time_unit", "ns"), 1e-9)}
    figures.update({k: v for k, v in entry.items() if k not in STANDARD and isinstance(v, (int, float))})
    runs.setdefault(name, {})[int(rnd)] = figures
    iterations.setdefault(name, entry.get("iterations"))

keys = [("program", program), ("runs", rounds), ("caches", caches), ("failed", failed)]


def put(prefix, s):
    for stat in STATS:
        keys.append((f"{prefix}.{stat}", "n/a" if s is None else s[stat]))


def per_round(a, b, how):
    ra, rb = runs.get(a, {}), runs.get(b, {})
    return spread(how(ra[r], rb[r]) for r in ra if r in rb)


print(f"{program}: rounds: {rounds}, each {', '.join(names)} in turn (order rotating), one process per run; "
      f"page cache {caches} and writeback settled before each run; "
      f"load average {load_start} before, {load_end} after" + (f"; {failed} runs gave no figure" if failed else ""))
print("Per benchmark: median (min .. max; middle half) of the runs")
seconds = lambda v: f"{v:.4g}"
for name in names:
    s = spread(f["s"] for f in runs.get(name, {}).values())
    print(f"  {name:12s} {text(s, seconds)} s; runs: {s['n'] if s else 0}, iterations in each: {iterations.get(name, '?')}")
    put(f"{name}.s", s)
    keys.append((f"{name}.iterations", iterations.get(name, "n/a")))
    counters = sorted({k for f in runs.get(name, {}).values() for k in f if k != "s"})
    for c in counters:
        put(f"{name}.counter.{c}", spread(f.get(c) for f in runs.get(name, {}).values()))
print("Against each floor, round by round: median (min .. max; middle half)")
subject = names[0]
for floor in names[1:]:
    ratio = per_round(subject, floor, lambda a, b: a["s"] / b["s"] if b["s"] > 0 else None)
    speed = per_round(subject, floor, lambda a, b: b["s"] / a["s"] if a["s"] > 0 else None)
    delta = per_round(subject, floor, lambda a, b: a["s"] - b["s"])
    x = lambda v: f"{v:.3f}x"
    print(f"  {subject} / {floor}: time {text(ratio, x)}; rounds: {ratio['n'] if ratio else 0}")
    print(f"  {floor} / {subject}: time (the speed of {subject} against {floor}) {text(speed, x)}")
    print(f"  {subject} - {floor}: {text(delta, lambda v: f'{v:+.4g}')} s")
    pair = f"{subject}_vs_{floor}"
    put(f"{pair}.ratio", ratio)
    put(f"{pair}.speed", speed)
    put(f"{pair}.delta_s", delta)
    if per:
        each = per_round(subject, floor, lambda a, b: (a["s"] - b["s"]) / a[per] * 1e6 if a.get(per) else None)
        print(f"  ({subject} - {floor}) / {per}: {text(each, lambda v: f'{v:+.2f}')} µs")
        put(f"{pair}.delta_per_{per}_us", each)
keys.append(("load.start", load_start.replace(" ", ",")))
keys.append(("load.end", load_end.replace(" ", ",")))
keys.append(("load.during.median", spread(loads)["median"] if loads else "n/a"))
keys.append(("load.during.max", max(loads) if loads else "n/a"))
for k, v in keys:
    print(f"result {k}={v:.10g}" if isinstance(v, float) else f"result {k}={v}")
EOF
