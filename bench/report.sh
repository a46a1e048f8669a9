#!/usr/bin/env bash
# Runs every benchmark of the project and writes docs/performance.md: one table
# with, for each measurement, this machine's figure, the floor it is compared
# with, the ratio, the goal and whether it is met. The rows and goals are in
# bench/goals.json; a benchmark that no row names is listed after them.
#
#   - every Google Benchmark program in the binary folder (bench_*, and every
#     program bench/goals.json names), each with --benchmark_format=json and
#     --benchmark_out=<build>/bench-report/<program>.json;
#   - bench/startup/run.sh with STARTUP_RUNS runs (default 10);
#   - not the hour-long soak: its last recorded summary is taken from the first
#     of $VEXTRELL_SOAK_LOG, <build>/soak.log and build/soak.log that holds one,
#     i.e. after  bash bench/soak/run.sh | tee build/soak.log
#
# A program that is missing, fails or finds no benchmark gives "n/a" (or "not
# measured yet") in its rows; the report is written all the same.
#
# usage: bash bench/report.sh [--render] [STARTUP_RUNS]
#   --render                  measure nothing: write the table again from the
#                             last run's results (<build>/bench-report/)
#   VEXTRELL_BIN_DIR=DIR      take the programs from DIR instead of building with
#                             scripts/build.sh default and using build/bin
#   VEXTRELL_REPORT_OUT=FILE  write FILE instead of docs/performance.md
#   VEXTRELL_REPORT_NOTE=TEXT one more line under the machine, e.g. what else
#                             was running
#   VEXTRELL_BENCH_TIMEOUT=S  seconds before one program is given up (default 1800)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$PWD

render_only=false
if [ "${1:-}" = --render ]; then render_only=true; shift; fi
runs=${1:-10}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [--render] [STARTUP_RUNS]" >&2; exit 2; }
limit=${VEXTRELL_BENCH_TIMEOUT:-1800}
out_md=${VEXTRELL_REPORT_OUT:-$root/docs/performance.md}
goals=$root/bench/goals.json
command -v python3 >/dev/null || { echo "report.sh needs python3" >&2; exit 2; }

say() { echo "report.sh: $*" >&2; }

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
else
    mkdir -p "$res" || exit 2
    rm -f "$res"/*.json "$res"/*.status "$res"/*.stdout "$res"/*.stderr "$res"/startup.* "$res"/meta.env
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

    # The programs: those the goals name, then whatever else is built.
    mapfile -t programs < <(
        python3 - "$goals" "$bin" <<'PY'
import glob, json, os, sys
seen = []
try:
    rows = json.load(open(sys.argv[1], encoding="utf-8"))["rows"]
except Exception:
    rows = []
for r in rows:
    for p in (r.get("program"), (r.get("floor") or {}).get("program")):
        if p and p not in seen:
            seen.append(p)
for path in sorted(glob.glob(os.path.join(sys.argv[2], "bench_*"))):
    name = os.path.basename(path)
    # The start-up floor is a window, not a Google Benchmark program.
    if name != "bench_startup_floor" and os.access(path, os.X_OK) and name not in seen:
        seen.append(name)
print("\n".join(seen))
PY
    )

    for p in "${programs[@]}"; do
        if [ ! -x "$bin/$p" ]; then
            echo missing >"$res/$p.status"
            say "$p: not built"
            continue
        fi
        say "$p ..."
        mkdir -p "$work/$p"
        (cd "$work/$p" && timeout "$limit" "$bin/$p" --benchmark_format=json \
            --benchmark_out="$res/$p.json" --benchmark_out_format=json \
            >"$res/$p.stdout" 2>"$res/$p.stderr" </dev/null)
        rc=$?
        rm -rf "${work:?}/$p"
        echo "$rc" >"$res/$p.status"
        say "$p: exit $rc"
    done

    say "start-up ($runs runs each) ..."
    VEXTRELL_BIN_DIR=$bin timeout "$limit" bash bench/startup/run.sh "$runs" \
        >"$res/startup.txt" 2>"$res/startup.stderr" </dev/null
    echo $? >"$res/startup.status"
    say "start-up: exit $(cat "$res/startup.status")"

    load_end=$(cut -d' ' -f1-3 /proc/loadavg)
    cpu=$(grep -m1 -E '^(model name|Model|cpu model)' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
    build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null)
    note=${VEXTRELL_REPORT_NOTE:-}
    nproc=$(nproc)
    for v in runs started load_start load_end cpu build_type build_note commit note nproc bin programs; do
        declare -p "$v"
    done >"$res/meta.env"
fi

soak=""
for f in ${VEXTRELL_SOAK_LOG:+"$VEXTRELL_SOAK_LOG"} "$build_dir/soak.log" "$root/build/soak.log"; do
    if [ -f "$f" ] && grep -q -E '^(samples=|FAILED:)' "$f"; then soak=$f; break; fi
done
mkdir -p "$(dirname "$out_md")"

REPORT_GOALS=$goals REPORT_RES=$res REPORT_OUT=$out_md REPORT_SOAK=$soak \
REPORT_RUNS=$runs REPORT_TIMEOUT=$limit REPORT_NPROC=$nproc REPORT_CPU=${cpu:-unknown} \
REPORT_DATE=$started REPORT_LOAD_START=$load_start REPORT_LOAD_END=$load_end \
REPORT_BUILD_TYPE=${build_type:-unknown} REPORT_BUILD_NOTE=$build_note REPORT_COMMIT=$commit \
REPORT_NOTE=$note REPORT_BIN=${bin#"$root"/} REPORT_PROGRAMS="${programs[*]}" \
python3 - <<'PY'
import json, math, os, re

env = os.environ
res = env["REPORT_RES"]

TIME = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
# Display unit -> (base quantity, factor from base): times in seconds, memory
# in kB (VmRSS's kB), rates per second, counts as they are.
UNITS = {
    "ns": 1e9, "µs": 1e6, "ms": 1e3, "s": 1.0,
    "µs/connection": 1e6, "µs/line": 1e6, "µs/value": 1e6, "µs/key": 1e6,
    "calls/s": 1.0, "items/s": 1.0, "MB/s": 1e-6,
    "kB": 1.0, "MB": 1024 / 1e6, "kB/h": 1.0, "per tick": 1.0,
}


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


def shown(base, unit):
    return None if base is None else base * UNITS.get(unit, 1.0)


def with_unit(base, unit):
    v = shown(base, unit)
    return "n/a" if v is None else f"{num(v)} {unit}"


class Program:
    def __init__(self, name):
        self.name = name
        self.entries = []
        self.used = set()
        self.problem = None
        status_file = os.path.join(res, name + ".status")
        status = open(status_file).read().strip() if os.path.exists(status_file) else "missing"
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


programs = {}


def program(name):
    if name not in programs:
        programs[name] = Program(name)
    return programs[name]


def first_arg(entry):
    m = re.search(r"/(\d+)", entry["name"])
    return int(m.group(1)) if m else -1


def find(prog_name, pattern, pick="first"):
    """(entry, None) or (None, why)."""
    p = program(prog_name)
    found = [e for e in p.entries if re.fullmatch(pattern, e["name"])]
    if not found:
        return None, (p.problem or f"no benchmark {pattern} in {prog_name}")
    e = max(found, key=first_arg) if pick == "largest" else found[0]
    p.used.add(e["name"])
    if e.get("error_occurred"):
        return None, "error: " + str(e.get("error_message", "?"))
    return e, None


def metric(entry, goal):
    m = goal.get("metric", "time")
    if m in ("time", "cpu_time"):
        v = entry.get("real_time" if m == "time" else "cpu_time")
        return None if v is None else v * TIME.get(entry.get("time_unit", "ns"), 1e-9)
    if m.startswith("counter:"):
        v = entry.get(m[len("counter:"):])
        if v is None:
            return None
        return v * {"s": 1.0, "ms": 1e-3, "us": 1e-6, "kB": 1.0, "1": 1.0}[goal.get("counter_unit", "1")]
    return entry.get(m)


def judge(test, value, figure, floor):
    """'yes' / 'no' for a numeric goal, '—' for a reported one."""
    if figure is None:
        return "n/a"
    if test == "report":
        return "—"
    if (test in ("ratio<=", "speed>=", "delta<=", "growth<=") and floor is None):
        return "n/a"
    ok = {
        "value<=": lambda: figure <= value,
        "value>=": lambda: figure >= value,
        "ratio<=": lambda: floor > 0 and figure / floor <= value,
        "growth<=": lambda: floor > 0 and figure / floor <= value,
        "speed>=": lambda: figure > 0 and floor / figure >= value,
        "delta<=": lambda: figure - floor <= value,
        "count<=": lambda: figure <= value,
    }[test]()
    return "yes" if ok else "no"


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


def row(what, figure, floor="—", ratio="—", goal="—", met="—"):
    rows.append((what, figure, floor, ratio, goal, met))


def bench_row(r):
    unit, goal = r.get("unit", "ms"), r["goal"]
    e, why = find(r["program"], r["bench"], r.get("pick", "first"))
    v = metric(e, r) if e else None
    fl = r.get("floor")
    fv = fwhy = None
    if fl:
        fe, fwhy = find(fl["program"], fl["bench"], fl.get("pick", "first"))
        fv = metric(fe, {**r, **{k: fl[k] for k in ("metric", "counter_unit") if k in fl}}) if fe else None
    figure = with_unit(v, unit) if v is not None else na(why or "no such figure")
    floor = "—"
    if fl:
        floor = f"{fl['what']}: " + (with_unit(fv, unit) if fv is not None else na(fwhy or "no such figure"))
    ratio = "—"
    test = goal["test"]
    if v is not None and fv:
        ratio = f"{fv / v:.2f}x the speed" if test == "speed>=" else f"{v / fv:.2f}x"
    if test == "count<=":
        # A rate per iteration: the goal is about the whole measured run.
        total = None if v is None else round(v * e.get("iterations", 0))
        if v is not None:
            figure = f"{num(v)} {unit} ({total} in {e.get('iterations', 0):,} ticks)"
        met = judge(test, goal.get("value"), total, None)
    else:
        met = judge(test, goal.get("value"), shown(v, unit), shown(fv, unit))
    row(r["what"], figure, floor, ratio, goal["text"], met)


def growth_row(r):
    unit, goal = r.get("unit", "ms"), r["goal"]
    e, why = find(r["program"], r["bench"])
    fl = r["floor"]
    fe, fwhy = find(fl["program"], fl["bench"])
    v = metric(e, r) if e else None
    fv = metric(fe, r) if fe else None
    figure = with_unit(v, unit) if v is not None else na(why or "no such figure")
    floor = f"{fl['what']}: " + (with_unit(fv, unit) if fv is not None else na(fwhy or "no such figure"))
    ratio = f"{v / fv:.2f}x" if v is not None and fv else "n/a"
    row(r["what"], figure, floor, ratio, goal["text"], judge(goal["test"], goal.get("value"), v, fv))


def startup():
    path = os.path.join(res, "startup.txt")
    status_path = os.path.join(res, "startup.status")
    status = open(status_path).read().strip() if os.path.exists(status_path) else "?"
    found = {}
    text = open(path, errors="replace").read() if os.path.exists(path) else ""
    for line in text.splitlines():
        m = re.match(r"\s+(bench_startup_floor|vextrell)\s+([0-9.]+) ms\s+\(\s*([0-9.]+) \.\.\s*([0-9.]+),\s*(\d+)\)\s+([0-9.]+) kB", line)
        if m:
            found[m.group(1)] = {"ms": float(m.group(2)) / 1e3, "kb": float(m.group(6)), "runs": int(m.group(5)),
                                 "lo": float(m.group(3)), "hi": float(m.group(4))}
    why = f"bench/startup/run.sh failed, exit {status}" if status != "0" else "no first-paint line"
    err_path = os.path.join(res, "startup.stderr")
    last = [l for l in open(err_path, errors="replace").read().splitlines() if l.strip()] if os.path.exists(err_path) else []
    if status != "0" and last:
        why += f" ({last[-1].strip()})"
    return found, why


startup_found, startup_why = None, None


def startup_row(r):
    global startup_found, startup_why
    if startup_found is None:
        startup_found, startup_why = startup()
    unit, goal, field = r["unit"], r["goal"], r["field"]
    v = startup_found.get("vextrell")
    f = startup_found.get("bench_startup_floor")
    vv = v[field] if v else None
    fv = f[field] if f else None
    what = r["what"] + (f", {v['runs']} runs" if v else "")
    figure = with_unit(vv, unit) if v else na(startup_why)
    if v and field == "ms":
        figure += f" ({num(v['lo'])} .. {num(v['hi'])})"
    floor = f"{r['floor']['what']}: " + (with_unit(fv, unit) if f else "n/a")
    ratio = "n/a"
    if v and f and fv:
        ratio = f"{vv / fv:.2f}x"
        if goal["test"] == "delta<=":
            ratio = f"{shown(vv - fv, unit):+.1f} {unit} ({vv / fv:.2f}x)"
    row(what, figure, floor, ratio, goal["text"], judge(goal["test"], goal.get("value"), shown(vv, unit), shown(fv, unit)))


def memory_growth_row(r):
    """The counter at the largest size less the counter at the smallest."""
    p = program(r["program"])
    unit, goal = r.get("unit", "kB"), r["goal"]
    runs = []
    for e in p.entries:
        if re.fullmatch(r["bench"], e["name"]):
            p.used.add(e["name"])
            v = metric(e, {"metric": "counter:" + r["counter"], "counter_unit": r.get("counter_unit", "kB")})
            if v is not None and not e.get("error_occurred"):
                runs.append((first_arg(e), v, e["name"]))
    if len(runs) < 2:
        why = p.problem or f"no two sizes of {r['bench']} with {r['counter']} in {r['program']}"
        row(r["what"], na(why), "—", "—", goal["text"], "n/a")
        return
    runs.sort()
    (_, small, small_name), (_, large, large_name) = runs[0], runs[-1]
    growth = shown(large - small, unit)
    figure = f"{growth:+,.0f} {unit} ({with_unit(large, unit)} at {large_name})"
    floor = f"{small_name}: {with_unit(small, unit)}"
    ratio = f"{large / small:.2f}x" if small else "n/a"
    row(r["what"], figure, floor, ratio, goal["text"], judge(goal["test"], goal.get("value"), growth, None))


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
              f"{int(changes):,} network changes; recorded {when})")
    row(r["what"], figure, "—", "—", goal["text"], "—")


goals = json.load(open(env["REPORT_GOALS"], encoding="utf-8"))
for r in goals["rows"]:
    kind = r.get("kind", "bench")
    try:
        {"bench": bench_row, "growth": growth_row, "startup": startup_row,
         "memory_growth": memory_growth_row, "soak": soak_row}[kind](r)
    except Exception as exc:  # one bad row must not cost the whole report
        row(r.get("what", "?"), f"n/a (report error: {type(exc).__name__}: {exc})", "—", "—", r.get("goal", {}).get("text", "—"), "n/a")

def other_row(name, e):
    unit = {"ns": "ns", "us": "µs", "ms": "ms", "s": "s"}.get(e.get("time_unit", "ns"), "ns")
    if e.get("error_occurred"):
        row(f"{name}: {e['name']}", na("error: " + str(e.get("error_message", "?"))))
        return
    figure = with_unit(e["real_time"] * TIME.get(e.get("time_unit", "ns"), 1e-9), unit)
    extra = [counter_text(k, e[k]) for k in sorted(e) if k not in (
        "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
        "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
        "items_per_second", "bytes_per_second", "label", "aggregate_name", "aggregate_unit",
        "error_occurred", "error_message", "big_o", "rms") and isinstance(e[k], (int, float))]
    if "items_per_second" in e:
        extra.append(f"{num(e['items_per_second'])} items/s")
    if "bytes_per_second" in e:
        extra.append(f"{num(e['bytes_per_second'] / 1e6)} MB/s")
    if extra:
        figure += " (" + ", ".join(extra) + ")"
    row(f"{name}: {e['name']}", figure)


# Everything measured that no row names, so no measurement goes unreported.
for name in env.get("REPORT_PROGRAMS", "").split():
    p = program(name)
    if p.problem and (p.entries or not any(name in rw[1] for rw in rows)):
        # Said once for a program that never ran; for one that died part way
        # the runs it finished stand and this row says the rest is missing.
        row(f"{name}: " + ("the benchmarks after the last one listed" if p.entries else "every benchmark"), na(p.problem))
    for e in p.entries:
        if e["name"] not in p.used:
            try:
                other_row(name, e)
            except Exception as exc:  # one odd entry must not cost the whole report
                row(f"{name}: {e.get('name', '?')}", f"n/a: report error: {type(exc).__name__}: {exc}")


def cell(s):
    return str(s).replace("|", "\\|")


runs = env["REPORT_RUNS"]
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
    "The numbers vary with the machine and with whatever else runs on it: compare ratios to a floor",
    "(measured in the same run) rather than absolute figures, and rerun before drawing conclusions.",
    f"Start-up is the median of {runs} alternating runs on a private X display (`bench/startup/run.sh {runs}`).",
    "The hour-long soak is not run here; its row shows the last recorded summary if one was saved.",
    "",
    "| What | This machine | Compared with (floor) | Ratio | Goal | Met |",
    "|---|---|---|---|---|---|",
]
for r in rows:
    lines.append("| " + " | ".join(cell(c) for c in r) + " |")
lines += [
    "",
    "Met: yes / no against the goal; — where the goal is to report the figure; n/a where it could not be measured.",
    "The raw results of this run: `<build>/bench-report/<program>.json` and `startup.txt`.",
    "",
]
with open(env["REPORT_OUT"], "w", encoding="utf-8") as f:
    f.write("\n".join(lines))
print("\n".join(lines))
PY
rc=$?
[ $rc -eq 0 ] && say "wrote $out_md"
exit $rc
