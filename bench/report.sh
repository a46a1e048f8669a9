#!/usr/bin/env bash
# Runs every benchmark of the project and writes docs/performance.md: one table
# with, for each measurement, this machine's figure with its runs and spread,
# the floor it is compared with, the ratio, the goal, whether it is met, and the
# machine's load while it was measured. The rows and goals are in
# bench/goals.json; a benchmark that no row names is listed after them.
#
#   - every Google Benchmark program in the binary folder (bench_*, and every
#     program bench/goals.json names), each with --benchmark_repetitions=R
#     (VEXTRELL_BENCH_REPETITIONS, default 5), --benchmark_format=json and
#     --benchmark_out=<build>/bench-report/<program>.json, leaving out the
#     benchmarks that bench/goals.json runs alternated;
#   - the alternated groups of bench/goals.json (the script run against the bare
#     NetWare calls, PutFile against cp) with bench/alternate.sh: each run a
#     process of its own, in turn with its floor, the page cache settled between
#     runs, the group's rounds (VEXTRELL_ALTERNATE_ROUNDS overrides them);
#   - bench/startup/run.sh with STARTUP_RUNS rounds (default 30);
#   - not the hour-long soak: its last recorded summary is taken from the first
#     of $VEXTRELL_SOAK_LOG, <build>/soak.log and build/soak.log that holds one,
#     i.e. after  bash bench/soak/run.sh | tee build/soak.log
#
# A goal is called met only on enough runs and outside the noise (the rule is
# in the report's header and in bench/goals.json's min_runs). A program that is
# missing, fails or finds no benchmark gives "n/a" (or "not measured yet") in
# its rows; the report is written all the same.
#
# usage: bash bench/report.sh [--render | --startup-again] [STARTUP_RUNS]
#   --render                  measure nothing: write the table again from the
#                             last run's results (<build>/bench-report/)
#   --startup-again           measure start-up only, again, and write the table
#                             with the last run's other results; the header says
#                             when and under what load start-up was measured
#   VEXTRELL_BIN_DIR=DIR      take the programs from DIR instead of building with
#                             scripts/build.sh default and using build/bin
#   VEXTRELL_REPORT_OUT=FILE  write FILE instead of docs/performance.md
#   VEXTRELL_REPORT_NOTE=TEXT one more line under the machine, e.g. what else
#                             was running
#   VEXTRELL_BENCH_TIMEOUT=S  seconds before one program (or one alternated
#                             run) is given up (default 1800)
#   VEXTRELL_BENCH_REPETITIONS=R, VEXTRELL_ALTERNATE_ROUNDS=N  as above
#   VEXTRELL_DROP_CACHES=auto|0|1  passed to bench/alternate.sh
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$PWD

render_only=false startup_again=false
if [ "${1:-}" = --render ]; then render_only=true; shift; fi
if [ "${1:-}" = --startup-again ]; then render_only=true startup_again=true; shift; fi
runs=${1:-30}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [--render | --startup-again] [STARTUP_RUNS]" >&2; exit 2; }
reps=${VEXTRELL_BENCH_REPETITIONS:-5}
rounds=${VEXTRELL_ALTERNATE_ROUNDS:-}
[[ "$reps" =~ ^[1-9][0-9]*$ ]] || { echo "VEXTRELL_BENCH_REPETITIONS is a count" >&2; exit 2; }
[[ -z "$rounds" || "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "VEXTRELL_ALTERNATE_ROUNDS is a count" >&2; exit 2; }
limit=${VEXTRELL_BENCH_TIMEOUT:-1800}
out_md=${VEXTRELL_REPORT_OUT:-$root/docs/performance.md}
goals=$root/bench/goals.json
command -v python3 >/dev/null || { echo "report.sh needs python3" >&2; exit 2; }

say() { echo "report.sh: $*" >&2; }
load1() { cut -d' ' -f1 /proc/loadavg; }

build_note=""
if [ -n "${VEXTRELL_BIN_DIR:-}" ]; then
    bin=$(cd "$VEXTRELL_BIN_DIR" 2>/dev/null && pwd) || { echo "no folder $VEXTRELL_BIN_DIR" >&2; exit 2; }
else
    if ! $render_only; then
        say "building (scripts/build.sh default)"
        if ! bash scripts/build.sh default >/tmp/vextrell-report-build.$$.log 2>&1; then
            build_note="scripts/build.sh default failed (log: /tmp/vextrell-report-build.$$.log); programs of an earlier build were used where present."
            say "$build_note"
        fi
    fi
    bin=$root/build/bin
fi
build_dir=$(dirname "$bin")
res=$build_dir/bench-report

if $render_only; then
    # The table again from the last run's results, e.g. after a change to
    # bench/goals.json; the machine lines are those of that run.
    [ -f "$res/meta.env" ] || { echo "no earlier results in $res" >&2; exit 2; }
    # shellcheck disable=SC1091
    source "$res/meta.env"
    if $startup_again; then
        runs=${1:-30}
        again_load=$(cut -d' ' -f1-3 /proc/loadavg)
        again_at=$(date '+%Y-%m-%d %H:%M %Z')
        again_commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
        say "start-up again ($runs rounds) ..."
        VEXTRELL_BIN_DIR=$bin timeout "$limit" bash bench/startup/run.sh "$runs" \
            >"$res/startup.txt" 2>"$res/startup.stderr" </dev/null
        echo $? >"$res/startup.status"
        say "start-up: exit $(cat "$res/startup.status")"
        note="${note:+$note; }start-up measured again on $again_at (source at $again_commit, load $again_load at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end)"
        for v in runs reps started load_start load_end cpu build_type build_note commit note nproc bin programs; do
            declare -p "$v"
        done >"$res/meta.env"
    fi
else
    mkdir -p "$res" || exit 2
    rm -rf "$res"/*.json "$res"/*.status "$res"/*.stdout "$res"/*.stderr "$res"/*.load "$res"/startup.* \
        "$res"/alt-* "$res"/meta.env
    # Each program runs in a folder of its own below the build folder, so what
    # it writes (bench_runner's files of a GiB) lands on the build tree's disk
    # and nothing lands in the source tree.
    work=$res/run
    rm -rf "$work"
    trap 'rm -rf "$work"' EXIT

    load_start=$(cut -d' ' -f1-3 /proc/loadavg)
    started=$(date '+%Y-%m-%d %H:%M %Z')
    commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
    if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then commit="$commit (with uncommitted changes)"; fi

    # What to run, from bench/goals.json and the binary folder:
    #   program<TAB>NAME<TAB>FILTER   a Google Benchmark program, FILTER leaving
    #                                 out its alternated benchmarks (or empty)
    #   alternate<TAB>ID<TAB>PROGRAM<TAB>ROUNDS<TAB>PER (or -)<TAB>NAME=BENCH...
    mapfile -t plan < <(
        python3 - "$goals" "$bin" "$rounds" <<'PY'
import glob, json, os, sys
goals, bin_dir, rounds = sys.argv[1:4]
try:
    g = json.load(open(goals, encoding="utf-8"))
except Exception:
    g = {}
seen, left_out = [], {}
for a in g.get("alternate", []):
    left_out.setdefault(a["program"], []).extend(bench for _, bench in a["runs"])
for r in g.get("rows", []):
    for p in (r.get("program"), (r.get("floor") or {}).get("program")):
        if p and p not in seen:
            seen.append(p)
for p in left_out:
    if p not in seen:
        seen.append(p)
for path in sorted(glob.glob(os.path.join(bin_dir, "bench_*"))):
    name = os.path.basename(path)
    # The start-up floors are windows, not Google Benchmark programs.
    if not name.startswith("bench_startup_") and os.access(path, os.X_OK) and name not in seen:
        seen.append(name)
for p in seen:
    names = left_out.get(p)
    print(f"program\t{p}\t" + (f"-^({'|'.join(names)})(/|$)" if names else ""))
for a in g.get("alternate", []):
    print("\t".join(["alternate", a["id"], a["program"], rounds or str(a.get("rounds", 10)), a.get("per") or "-"]
                    + [f"{n}={b}" for n, b in a["runs"]]))
PY
    )

    programs=()
    for line in "${plan[@]}"; do
        IFS=$'\t' read -r -a f <<<"$line"
        [ "${f[0]}" = program ] || continue
        p=${f[1]} filter=${f[2]:-}
        programs+=("$p")
        if [ ! -x "$bin/$p" ]; then
            echo missing >"$res/$p.status"
            say "$p: not built"
            continue
        fi
        say "$p ($reps repetitions) ..."
        mkdir -p "$work/$p"
        l0=$(load1)
        (cd "$work/$p" && timeout "$limit" "$bin/$p" ${filter:+"--benchmark_filter=$filter"} \
            --benchmark_repetitions="$reps" --benchmark_format=json \
            --benchmark_out="$res/$p.json" --benchmark_out_format=json \
            >"$res/$p.stdout" 2>"$res/$p.stderr" </dev/null)
        rc=$?
        echo "$l0 $(load1)" >"$res/$p.load"
        rm -rf "${work:?}/$p"
        echo "$rc" >"$res/$p.status"
        say "$p: exit $rc"
    done

    for line in "${plan[@]}"; do
        IFS=$'\t' read -r -a f <<<"$line"
        [ "${f[0]}" = alternate ] || continue
        id=${f[1]} p=${f[2]} n=${f[3]} per=${f[4]}
        [ "$per" != - ] || per=""
        say "$p alternated, group $id ($n rounds) ..."
        ALTERNATE_OUT=$res/alt-$id ALTERNATE_WORK=$work/alt-$id ALTERNATE_PER=$per \
            ALTERNATE_TIMEOUT=$limit VEXTRELL_BIN_DIR=$bin \
            bash bench/alternate.sh "$n" "$p" "${f[@]:5}" >"$res/alt-$id.txt" 2>"$res/alt-$id.stderr" </dev/null
        echo $? >"$res/alt-$id.status"
        say "group $id: exit $(cat "$res/alt-$id.status")"
    done

    say "start-up ($runs rounds) ..."
    VEXTRELL_BIN_DIR=$bin timeout "$limit" bash bench/startup/run.sh "$runs" \
        >"$res/startup.txt" 2>"$res/startup.stderr" </dev/null
    echo $? >"$res/startup.status"
    say "start-up: exit $(cat "$res/startup.status")"

    load_end=$(cut -d' ' -f1-3 /proc/loadavg)
    cpu=$(grep -m1 -E '^(model name|Model|cpu model)' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
    build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null)
    note=${VEXTRELL_REPORT_NOTE:-}
    nproc=$(nproc)
    for v in runs reps started load_start load_end cpu build_type build_note commit note nproc bin programs; do
        declare -p "$v"
    done >"$res/meta.env"
fi

soak=""
for f in ${VEXTRELL_SOAK_LOG:+"$VEXTRELL_SOAK_LOG"} "$build_dir/soak.log" "$root/build/soak.log"; do
    if [ -f "$f" ] && grep -q -E '^(samples=|FAILED:)' "$f"; then soak=$f; break; fi
done
mkdir -p "$(dirname "$out_md")"

REPORT_GOALS=$goals REPORT_RES=$res REPORT_OUT=$out_md REPORT_SOAK=$soak REPORT_ROOT=$root \
REPORT_RUNS=$runs REPORT_REPS=$reps REPORT_TIMEOUT=$limit REPORT_NPROC=$nproc REPORT_CPU=${cpu:-unknown} \
REPORT_DATE=$started REPORT_LOAD_START=$load_start REPORT_LOAD_END=$load_end \
REPORT_BUILD_TYPE=${build_type:-unknown} REPORT_BUILD_NOTE=$build_note REPORT_COMMIT=$commit \
REPORT_NOTE=$note REPORT_BIN=${bin#"$root"/} REPORT_PROGRAMS="${programs[*]}" \
python3 - <<'PY'
import glob, json, math, os, re, sys

env = os.environ
res = env["REPORT_RES"]
sys.path.insert(0, os.path.join(env["REPORT_ROOT"], "bench"))
from benchstats import scaled, spread  # noqa: E402

TIME = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
# Display unit -> factor from the base quantity: times in seconds, memory in
# kB (VmRSS's kB, i.e. KiB; an MB here is 10^6 bytes), rates per second,
# counts as they are.
UNITS = {
    "ns": 1e9, "µs": 1e6, "ms": 1e3, "s": 1.0,
    "µs/connection": 1e6, "µs/line": 1e6, "µs/value": 1e6, "µs/key": 1e6, "µs/step": 1.0,
    "calls/s": 1.0, "items/s": 1.0, "MB/s": 1e-6,
    "kB": 1.0, "MB": 1024 / 1e6, "kB/h": 1.0, "per tick": 1.0,
}
UPPER = ("value<=", "ratio<=", "delta<=", "growth<=", "count<=")

goals = json.load(open(env["REPORT_GOALS"], encoding="utf-8"))
need = {"startup": 30, "alternate": 10, "bench": 5, **goals.get("min_runs", {})}


def num(x):
    if x is None or (isinstance(x, float) and not math.isfinite(x)):
        return "n/a"
    a = abs(x)
    if a >= 100:
        return f"{x:,.0f}"
    if a >= 10:
        return f"{x:.1f}"
    if a >= 0.1 or a == 0:
        return f"{x:.2f}"
    return f"{x:.2g}"


def signed(x):
    return ("+" if x is not None and x > 0 else "") + num(x)


def spread_text(s, fmt=num, unit=""):
    """'median unit (min .. max; p25 .. p75)'; the unit follows the median."""
    if s is None:
        return "n/a"
    u = f" {unit}" if unit else ""
    return f"{fmt(s['median'])}{u} ({fmt(s['min'])} .. {fmt(s['max'])}; {fmt(s['p25'])} .. {fmt(s['p75'])})"


def times(x):
    return f"{x:.2f}x"


def counted(n, word):
    return f"{n} {word}" + ("s" if n != 1 else "")


def runs_text(n, iterations=None):
    if iterations is None:
        return counted(n, "run")
    lo, hi = min(iterations), max(iterations)
    it = f"{lo:,}" if lo == hi else f"{lo:,}..{hi:,}"
    few = "only " if hi <= 3 else ""
    return f"{counted(n, 'run')} × {few}{it} iteration{'s' if hi > 1 else ''}"


def verdict(test, goal, s, needed):
    """Met or not, only on enough runs and with the median's 95% confidence
    interval on one side (the middle half where no interval is known)."""
    if test == "report":
        return "—"
    if s is None:
        return "n/a"
    if s["n"] < needed:
        return f"not enough runs ({s['n']} of {needed})"
    lo, hi = (s["ci_lo"], s["ci_hi"]) if "ci_lo" in s else (s["p25"], s["p75"])
    if test in UPPER:
        met = "yes" if hi <= goal else "no" if lo > goal else "inside the noise"
    else:
        met = "yes" if lo >= goal else "no" if hi < goal else "inside the noise"
    if "ci_lo" not in s:
        # results of a driver that kept no interval
        return f"{met} (middle half)"
    fmt = times if test in ("ratio<=", "growth<=", "speed>=") else signed if test == "delta<=" else num
    return f"{met} (median within {fmt(lo)} .. {fmt(hi)})"


def unpaired(a, b, how):
    """Two sets of runs that are not paired (repetitions of two benchmarks of
    one process): the figure from the medians, its spread from the far ends of
    the two spreads (the p25 of a ratio is the figure's p25 over the floor's
    p75), so that every pairing of the two middle halves lies inside it."""
    if a is None or b is None:
        return None
    f = {"ratio": lambda x, y: x / y if y else None,
         "speed": lambda x, y: y / x if x else None,
         "delta": lambda x, y: x - y}[how]
    other = {"p25": "p75", "p75": "p25", "min": "max", "max": "min", "ci_lo": "ci_hi", "ci_hi": "ci_lo"}
    out = {"median": f(a["median"], b["median"]), "n": min(a["n"], b["n"])}
    for k in other:
        if k not in a or k not in b:
            continue
        # A ratio or a difference grows with the figure and falls with the
        # floor; a speed the other way round.
        ka = k if how != "speed" else other[k]
        out[k] = f(a[ka], b[other[ka]])
    return None if any(v is None for v in out.values()) else out


class Program:
    def __init__(self, name):
        self.name = name
        self.entries = []
        self.extra = []  # runs of its alternated benchmarks, for the memory rows
        self.used = set()
        self.problem = None
        self.load = None
        load_file = os.path.join(res, name + ".load")
        if os.path.exists(load_file):
            self.load = open(load_file).read().split()
        status_file = os.path.join(res, name + ".status")
        status = open(status_file).read().strip() if os.path.exists(status_file) else "missing"
        for path in sorted(glob.glob(os.path.join(res, "alt-*", "r*-*.json"))):
            data = self._load(path)
            if data and data.get("context", {}).get("executable", "").endswith("/" + name):
                self.extra += [b for b in data.get("benchmarks", []) if b.get("run_type", "iteration") == "iteration"]
        if status == "missing":
            self.problem = f"not measured yet: {name} is not built"
            return
        data = self._load(os.path.join(res, name + ".json"))
        if data is not None:
            self.entries = [b for b in data.get("benchmarks", []) if b.get("run_type", "iteration") == "iteration"]
        if status != "0":
            why = f"timed out after {env.get('REPORT_TIMEOUT', '?')} s" if status == "124" else f"exit {status}"
            self.problem = f"{name} failed, {why}"
        elif data is None:
            self.problem = f"{name} wrote no readable results"

    @staticmethod
    def _load(path):
        try:
            text = open(path, encoding="utf-8", errors="replace").read()
        except OSError:
            return None
        try:
            return json.loads(text)
        except ValueError:
            pass
        # A program that died part way leaves the runs so far: close the list.
        end = text.rfind("\n    }")
        if end < 0:
            return None
        try:
            return json.loads(text[: end + 6] + "\n  ]\n}\n")
        except ValueError:
            return None

    def names(self):
        out = []
        for e in self.entries:
            if e["name"] not in out:
                out.append(e["name"])
        return out

    def runs(self, name):
        return [e for e in self.entries if e["name"] == name]

    def load_text(self):
        return f"{self.load[0]} → {self.load[1]}" if self.load and len(self.load) == 2 else "n/a"


programs = {}


def program(name):
    if name not in programs:
        programs[name] = Program(name)
    return programs[name]


def first_arg(name):
    m = re.search(r"/(\d+)", name)
    return int(m.group(1)) if m else -1


def find(prog_name, pattern, pick="first"):
    """(the runs of the one benchmark meant, None) or (None, why)."""
    p = program(prog_name)
    found = [n for n in p.names() if re.fullmatch(pattern, n)]
    if not found:
        return None, (p.problem or f"no benchmark {pattern} in {prog_name}")
    name = max(found, key=first_arg) if pick == "largest" else found[0]
    p.used.add(name)
    runs = p.runs(name)
    bad = [e for e in runs if e.get("error_occurred")]
    if bad:
        return None, "error: " + str(bad[0].get("error_message", "?"))
    return runs, None


def metric(entry, r):
    m = r.get("metric", "time")
    if m in ("time", "cpu_time"):
        v = entry.get("real_time" if m == "time" else "cpu_time")
        return None if v is None else v * TIME.get(entry.get("time_unit", "ns"), 1e-9)
    if m.startswith("counter:"):
        v = entry.get(m[len("counter:"):])
        if v is None:
            return None
        return v * {"s": 1.0, "ms": 1e-3, "us": 1e-6, "kB": 1.0, "1": 1.0}[r.get("counter_unit", "1")]
    return entry.get(m)


def figure_of(runs, r):
    """The spread of a metric over the runs, in the row's unit."""
    return scaled(spread(metric(e, r) for e in runs), UNITS.get(r.get("unit", "ms"), 1.0))


def iterations(runs):
    return [e.get("iterations", 0) for e in runs]


def na(why):
    return why if why.startswith("not measured yet") else f"n/a: {why}"


def counter_text(name, value):
    # Counters named per_* are inverted rates, in seconds per item unless
    # their name gives the unit.
    if name.endswith("_us"):
        return f"{name} {num(value)} µs"
    if name.startswith("per_"):
        return f"{name} {num(value * 1e6)} µs"
    return f"{name} {num(value)}"


rows = []


def row(what, figure, floor="—", ratio="—", goal="—", met="—", load="—"):
    rows.append((what, figure, floor, ratio, goal, met, load))


def bench_row(r):
    unit, goal, test = r.get("unit", "ms"), r["goal"], r["goal"]["test"]
    runs, why = find(r["program"], r["bench"], r.get("pick", "first"))
    s = figure_of(runs, r) if runs else None
    fl = r.get("floor")
    fs = fwhy = None
    if fl:
        fruns, fwhy = find(fl["program"], fl["bench"], fl.get("pick", "first"))
        fs = figure_of(fruns, {**r, **{k: fl[k] for k in ("metric", "counter_unit") if k in fl}}) if fruns else None
    figure = na(why or "no such figure")
    if s is not None:
        figure = f"{spread_text(s, unit=unit)}, {runs_text(s['n'], iterations(runs))}"
    floor = "—"
    if fl:
        floor = f"{fl['what']}: " + (f"{spread_text(fs, unit=unit)}, {runs_text(fs['n'], iterations(fruns))}"
                                     if fs is not None else na(fwhy or "no such figure"))
    ratio, judged = "—", s
    if test in ("ratio<=", "growth<="):
        judged = unpaired(s, fs, "ratio")
    elif test == "speed>=":
        judged = unpaired(s, fs, "speed")
    elif test == "delta<=":
        judged = unpaired(s, fs, "delta")
    elif test == "count<=" and runs:
        # A rate per iteration: the goal is about one whole run.
        judged = spread(metric(e, r) * e.get("iterations", 0) for e in runs)
        figure += "; in one run: " + spread_text(judged, fmt=lambda v: f"{v:,.0f}")
    if fl and s is not None and fs is not None:
        both = unpaired(s, fs, "speed" if test == "speed>=" else "ratio")
        ratio = spread_text(both, fmt=times, unit="the speed" if test == "speed>=" else "")
        if test == "delta<=":
            ratio = spread_text(judged, fmt=signed, unit=unit)
    met = verdict(test, goal.get("value"), judged, need["bench"])
    row(r["what"], figure, floor, ratio, goal["text"], met, program(r["program"]).load_text())


def memory_growth_row(r):
    """The counter at the largest size less the counter at the smallest,
    the median of the runs at each size."""
    p = program(r["program"])
    unit, goal = r.get("unit", "kB"), r["goal"]
    m = {"metric": "counter:" + r["counter"], "counter_unit": r.get("counter_unit", "kB"), "unit": unit}
    sizes = {}
    for e in p.entries + p.extra:
        if re.fullmatch(r["bench"], e["name"]) and not e.get("error_occurred") and metric(e, m) is not None:
            p.used.add(e["name"])
            sizes.setdefault(first_arg(e["name"]), []).append(e)
    if len(sizes) < 2:
        why = p.problem or f"no two sizes of {r['bench']} with {r['counter']} in {r['program']}"
        row(r["what"], na(why), "—", "—", goal["text"], "n/a", p.load_text())
        return
    small, large = sizes[min(sizes)], sizes[max(sizes)]
    ss, ls = figure_of(small, m), figure_of(large, m)
    growth = unpaired(ls, ss, "delta")
    figure = (f"{spread_text(growth, fmt=signed, unit=unit)}; {large[0]['name']}: {num(ls['median'])} {unit},"
              f" {counted(ls['n'], 'run')}")
    floor = f"{small[0]['name']}: {spread_text(ss, unit=unit)}, {counted(ss['n'], 'run')}"
    ratio = spread_text(unpaired(ls, ss, "ratio"), fmt=times)
    load = p.load_text() + ("; the larger size's runs: see the alternated rows" if large[0] in p.extra else "")
    row(r["what"], figure, floor, ratio, goal["text"], verdict(goal["test"], goal.get("value"), growth, need["bench"]), load)


def result_keys(path):
    keys = {}
    if os.path.exists(path):
        for line in open(path, errors="replace"):
            m = re.match(r"result ([^=\s]+)=(.*)$", line.rstrip("\n"))
            if m:
                keys[m.group(1)] = m.group(2)
    return keys


def keyed_spread(keys, prefix, factor=1.0):
    try:
        s = {k: float(keys[f"{prefix}.{k}"]) for k in ("median", "min", "max", "p25", "p75")}
        s["n"] = int(float(keys[f"{prefix}.n"]))
    except (KeyError, ValueError):
        return None
    try:
        # results of an older driver have no interval: the middle half judges
        s.update({k: float(keys[f"{prefix}.{k}"]) for k in ("ci_lo", "ci_hi")})
    except (KeyError, ValueError):
        pass
    return scaled(s, factor)


def failure(name):
    """Why a driver's results are missing: its exit and last word."""
    status_path = os.path.join(res, name + ".status")
    status = open(status_path).read().strip() if os.path.exists(status_path) else "?"
    why = f"exit {status}" if status != "0" else "no such figure"
    err_path = os.path.join(res, name + ".stderr")
    last = [l for l in open(err_path, errors="replace").read().splitlines() if l.strip()] if os.path.exists(err_path) else []
    if status != "0" and last:
        why += f" ({last[-1].strip()})"
    return why


def during(keys, what):
    med, top = keys.get("load.during.median"), keys.get("load.during.max")
    if med is None or med == "n/a":
        return "n/a"
    return f"median {float(med):.2f}, max {float(top):.2f} over {what}"


groups = {a["id"]: a for a in goals.get("alternate", [])}


def alternate_row(r):
    g = groups[r["group"]]
    keys = result_keys(os.path.join(res, f"alt-{g['id']}.txt"))
    subject, floor_name = g["runs"][0][0], r.get("against", g["runs"][1][0])
    unit, goal, fig = r.get("unit", "s"), r["goal"], r["figure"]
    pair = f"{subject}_vs_{floor_name}"
    why = f"bench/alternate.sh {g['program']} ({g['id']}): {failure('alt-' + g['id'])}"

    def side(name):
        # The time of a run, or a counter of it in the row's unit (the floor's
        # time per step beside the window's cost per step).
        counter = r["floor"].get("counter")
        s = keyed_spread(keys, f"{name}.counter.{counter}" if counter else f"{name}.s",
                         1.0 if counter else UNITS.get(unit, 1.0))
        if s is None:
            return na(why)
        it = keys.get(f"{name}.iterations", "?")
        it = [int(it)] if it.isdigit() else None
        return f"{spread_text(s, unit=unit)}, {runs_text(s['n'], it)}"

    load = during(keys, f"{len(g['runs']) * int(keys.get('runs', 0) or 0)} runs") if keys else "n/a"
    floor = f"{r['floor']['what']}: {side(floor_name)}"
    if fig in ("ratio", "speed"):
        s = keyed_spread(keys, f"{pair}.{fig}")
        ratio = na(why) if s is None else (
            spread_text(s, fmt=times, unit="the speed" if fig == "speed" else "") + f", {counted(s['n'], 'round')}")
        row(r["what"], side(subject), floor, ratio, goal["text"], verdict(goal["test"], goal.get("value"), s, need["alternate"]), load)
        return
    s = keyed_spread(keys, f"{pair}.{fig}", 1.0)
    figure = na(why) if s is None else f"{spread_text(s, fmt=signed, unit=unit)}, {counted(s['n'], 'round')}"
    row(r["what"], figure, floor, "—", goal["text"], verdict(goal["test"], goal.get("value"), s, need["alternate"]), load)


STARTUP_FLOORS = {"shape": "bench_startup_shape", "bare": "bench_startup_floor"}
startup_keys = None


def startup_row(r):
    global startup_keys
    if startup_keys is None:
        startup_keys = result_keys(os.path.join(res, "startup.txt"))
    keys, goal, field = startup_keys, r["goal"], r["field"]
    subject, short = r["pair"].split("_vs_")
    floor_name = STARTUP_FLOORS.get(short, short)
    why = f"bench/startup/run.sh: {failure('startup')}"
    unit = r.get("unit", "MB") if field != "ratio" else "ms"
    own = {"ratio": "ms", "kb_delta": "kb", "kb2s_delta": "kb2s"}[field]
    factor = 1.0 if field == "ratio" else UNITS[unit]

    def side(name):
        s = keyed_spread(keys, f"{name}.{own}", factor)
        return na(why) if s is None else f"{spread_text(s, unit=unit)}, {counted(s['n'], 'run')}"

    s = keyed_spread(keys, f"{r['pair']}.{field}", factor)
    if s is None:
        ratio = na(why)
    elif field == "ratio":
        ratio = f"{spread_text(s, fmt=times)}, {counted(s['n'], 'round')}"
    else:
        ratio = f"{spread_text(s, fmt=signed, unit=unit)}, {counted(s['n'], 'round')}"
    load = during(keys, f"the runs of {keys.get('runs', '?')} rounds") if keys else "n/a"
    if keys.get("load.start"):
        load += f"; {keys['load.start'].split(',')[0]} → {keys.get('load.end', '?').split(',')[0]}"
    row(r["what"], side(subject), f"{r['floor']['what']}: {side(floor_name)}", ratio, goal["text"],
        verdict(goal["test"], goal.get("value"), s, need["startup"]), load)


def soak_row(r):
    path = env.get("REPORT_SOAK", "")
    goal = r["goal"]
    if not path:
        row(r["what"], "not measured: run `bash bench/soak/run.sh | tee build/soak.log`", "—", "—", goal["text"], "n/a")
        return
    import time
    when = time.strftime("%Y-%m-%d", time.localtime(os.path.getmtime(path)))
    text = open(path, errors="replace").read()
    m = re.search(r"samples=(\d+) first-rss-kb=(\d+) last-rss-kb=(\d+) slope-kb-per-hour=(-?[0-9.]+) network-changes=(\d+)", text)
    if not m:
        fail = re.search(r"FAILED: .*", text)
        row(r["what"], f"n/a ({fail.group(0) if fail else 'no summary'}; recorded {when})", "—", "—", goal["text"], "n/a")
        return
    n, first, last, slope, changes = m.groups()
    figure = (f"{float(slope):+,.0f} kB/h RSS slope ({int(first):,} → {int(last):,} kB, {n} samples, "
              f"{int(changes):,} network changes; recorded {when}), one run")
    row(r["what"], figure, "—", "—", goal["text"], "—", "not recorded")


for r in goals["rows"]:
    kind = r.get("kind", "bench")
    try:
        {"bench": bench_row, "growth": bench_row, "alternate": alternate_row, "startup": startup_row,
         "memory_growth": memory_growth_row, "soak": soak_row}[kind](r)
    except Exception as exc:  # one bad row must not cost the whole report
        row(r.get("what", "?"), f"n/a (report error: {type(exc).__name__}: {exc})", "—", "—", r.get("goal", {}).get("text", "—"), "n/a")


STANDARD = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
            "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
            "items_per_second", "bytes_per_second", "label", "aggregate_name", "aggregate_unit",
            "error_occurred", "error_message", "big_o", "rms"}


def other_row(p, name):
    runs = p.runs(name)
    bad = [e for e in runs if e.get("error_occurred")]
    if bad:
        row(f"{p.name}: {name}", na("error: " + str(bad[0].get("error_message", "?"))), load=p.load_text())
        return
    unit = {"ns": "ns", "us": "µs", "ms": "ms", "s": "s"}.get(runs[0].get("time_unit", "ns"), "ns")
    s = figure_of(runs, {"metric": "time", "unit": unit})
    med = lambda k: spread(e.get(k) for e in runs)["median"]
    extra = [counter_text(k, med(k)) for k in sorted(runs[0]) if k not in STANDARD and isinstance(runs[0][k], (int, float))]
    if "items_per_second" in runs[0]:
        extra.append(f"{num(med('items_per_second'))} items/s")
    if "bytes_per_second" in runs[0]:
        extra.append(f"{num(med('bytes_per_second') / 1e6)} MB/s")
    figure = f"{spread_text(s, unit=unit)}, {runs_text(s['n'], iterations(runs))}"
    if extra:
        figure += " (medians: " + ", ".join(extra) + ")"
    row(f"{p.name}: {name}", figure, load=p.load_text())


# Everything measured that no row names, so no measurement goes unreported.
for name in env.get("REPORT_PROGRAMS", "").split():
    p = program(name)
    if p.problem and (p.entries or not any(name in rw[1] for rw in rows)):
        # Said once for a program that never ran; for one that died part way
        # the runs it finished stand and this row says the rest is missing.
        row(f"{name}: " + ("the benchmarks after the last one listed" if p.entries else "every benchmark"), na(p.problem))
    for n in p.names():
        if n not in p.used:
            try:
                other_row(p, n)
            except Exception as exc:  # one odd entry must not cost the whole report
                row(f"{name}: {n}", f"n/a: report error: {type(exc).__name__}: {exc}")


def cell(s):
    return str(s).replace("|", "\\|")


caches = sorted({result_keys(os.path.join(res, f"alt-{i}.txt")).get("caches", "?") for i in groups})
cache_text = {"dropped": "the page cache dropped (`/proc/sys/vm/drop_caches`)",
              "synced": "the disk synced only (the page cache could not be dropped here, or VEXTRELL_DROP_CACHES=0)"}
# The rounds start-up ran, as it says (the argument, for a run that failed).
runs = result_keys(os.path.join(res, "startup.txt")).get("runs", env["REPORT_RUNS"])
reps = env["REPORT_REPS"]
rounds = sorted({result_keys(os.path.join(res, f"alt-{i}.txt")).get("runs", "?") for i in groups})
lines = [
    "# Performance",
    "",
    "Generated by `bash bench/report.sh` (rows and goals: `bench/goals.json`); do not edit by hand.",
    "",
    f"- Machine: {env['REPORT_NPROC']} processors (nproc), {env['REPORT_CPU']}",
    f"- Date: {env['REPORT_DATE']}; source tree at commit {env['REPORT_COMMIT']} when the run began",
    f"- Programs: `{env['REPORT_BIN']}`, build type {env['REPORT_BUILD_TYPE']}",
    f"- Load average (1, 5, 15 min): {env['REPORT_LOAD_START']} at the start, {env['REPORT_LOAD_END']} at the end",
]
if env.get("REPORT_NOTE"):
    lines.append(f"- {env['REPORT_NOTE']}")
if env.get("REPORT_BUILD_NOTE"):
    lines.append(f"- {env['REPORT_BUILD_NOTE']}")
lines += [
    "",
    "Every figure is the median of its runs, followed by its spread: (min .. max; the middle half, p25 .. p75),",
    "and the number of runs. The runs:",
    f"- start-up: {runs} rounds of the program and both floors in turn, the order rotating, one process per run",
    f"  (`bench/startup/run.sh {runs}`); the ratio and the differences are per round, their median and spread shown;",
    "- the script run and PutFile against their floors: each run a process of its own, in turn with its floor,"
    f" rounds: {'/'.join(rounds)} (`bench/alternate.sh`),",
    "  " + " / ".join(cache_text.get(c, f"caches: {c}") for c in caches) + " and writeback let settle before every run;"
    " the ratio is per round;",
    f"- every other benchmark: {reps} repetitions in one process (`--benchmark_repetitions={reps}`), each of the iterations"
    " shown; a ratio of two",
    "  such benchmarks is the ratio of their medians, its spread from the far ends of theirs (its p25 is the figure's"
    " p25 over the floor's p75).",
    "",
    f"Met: \"yes\" only on at least the runs the goal needs (start-up {need['startup']} rounds, alternated benchmarks"
    f" {need['alternate']} rounds, others {need['bench']} repetitions)",
    "and with the median's 95% confidence interval (distribution-free, `bench/benchstats.py`; it narrows as runs are added,",
    "where the middle half only shows how far single runs scatter) wholly on the goal's side; \"no\" when it is wholly on the",
    "other side; \"inside the noise\" when it straddles the goal; \"not enough runs\" below the runs needed, whatever the median",
    "says. Where a goal is judged, the interval follows the figure as \"median within A .. B\";",
    "— where the goal is to report the figure; n/a where it could not be measured.",
    "Load: the 1-minute load average, before → after a program's run, or the median and maximum of the readings before",
    "each run. The numbers vary with the machine and whatever else runs on it: compare ratios to a floor measured in the",
    "same run rather than absolute figures. The hour-long soak is not run here; its row shows the last recorded summary.",
    "",
    "| What | This machine | Compared with (floor) | Ratio | Goal | Met | Load (1 min) |",
    "|---|---|---|---|---|---|---|",
]
for r in rows:
    lines.append("| " + " | ".join(cell(c) for c in r) + " |")
lines += [
    "",
    "The raw results of this run: `<build>/bench-report/<program>.json`, `alt-<group>/` (one JSON per run, `runs.tsv`)",
    "and `startup.txt`.",
    "",
]
with open(env["REPORT_OUT"], "w", encoding="utf-8") as f:
    f.write("\n".join(lines))
print("\n".join(lines))
PY
rc=$?
[ $rc -eq 0 ] && say "wrote $out_md"
exit $rc
