#!/usr/bin/env bash
# Start-up of vextrell against its floor (bench_startup_floor, an empty Qt
# Widgets window). Starts the two alternately N times (default 10) on one private
# X display (scripts/session.sh) after one unmeasured warm-up each, and reports
# the median time to first paint and resident memory of both, and vextrell's over
# the floor's.
#
# Each program, on the first paint of its main window, prints one line on
# standard output (vextrell only when VEXTRELL_REPORT_FIRST_PAINT=1 is set):
#
#   first-paint-ms=<milliseconds since launch, one decimal> rss-kb=<VmRSS in kB>
#   e.g.  first-paint-ms=12.3 rss-kb=45678
#
# "Launch" is VEXTRELL_LAUNCH_NS, the CLOCK_REALTIME time in nanoseconds this
# script takes just before it starts the program, so the figure includes loading
# the program and its libraries. A program that prints no such line within
# 20 seconds counts as "n/a". The floor exits after its line; vextrell is ended
# with SIGTERM once it has printed (or given up on).
#
# usage: bash bench/startup/run.sh [N]
#   VEXTRELL_BIN_DIR=DIR  take the programs from DIR (default: build with
#                         scripts/build.sh, then use build/bin)
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=${1:-10}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [N]" >&2; exit 2; }
line_timeout_s=20

if [ -n "${VEXTRELL_BIN_DIR:-}" ]; then
    bin=$VEXTRELL_BIN_DIR
else
    bash scripts/build.sh default >/dev/null
    bin=$PWD/build/bin
fi
floor=$bin/bench_startup_floor
program=$bin/vextrell
[ -x "$floor" ] || { echo "no $floor (is VEXTRELL_BUILD_BENCH on?)" >&2; exit 1; }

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

# measure PROGRAM: prints "MS KB", or "n/a n/a" when it reported nothing.
measure() {
    local out=$dir/run.out pid launch i
    : >"$out"
    [ -x "$1" ] || { echo "n/a n/a"; return; }
    # The clock is read without a fork, as close to the start as bash allows.
    launch=${EPOCHREALTIME//[.,]/}000
    VEXTRELL_LAUNCH_NS=$launch VEXTRELL_REPORT_FIRST_PAINT=1 "$1" </dev/null >"$out" 2>>"$dir/stderr.log" &
    pid=$!
    for ((i = 0; i < line_timeout_s * 50; i++)); do
        grep -q '^first-paint-ms=' "$out" && break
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
    local line
    line=$(grep -m1 '^first-paint-ms=' "$out" || true)
    if [[ "$line" =~ ^first-paint-ms=([0-9.]+)\ rss-kb=([0-9]+) ]]; then
        echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
    else
        echo "n/a n/a"
    fi
}

: >"$dir/floor" && : >"$dir/vextrell"
measure "$floor" >/dev/null
measure "$program" >/dev/null
for ((r = 1; r <= runs; r++)); do
    measure "$floor" >>"$dir/floor"
    measure "$program" >>"$dir/vextrell"
done

# median FILE COLUMN: of the numeric values, "n/a" when there are none.
median() {
    awk -v c="$2" '$c != "n/a" { print $c }' "$1" | sort -g | awk '
        { v[NR] = $1 }
        END {
            if (NR == 0) { print "n/a"; exit }
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.1f %.1f %.1f %d\n", m, v[1], v[NR], NR
        }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a" || b == 0) print "n/a"; else printf "%.2fx\n", a / b }'; }

read -r f_ms f_ms_lo f_ms_hi f_n <<<"$(median "$dir/floor" 1) "
read -r f_kb f_kb_lo f_kb_hi _ <<<"$(median "$dir/floor" 2) "
read -r v_ms v_ms_lo v_ms_hi v_n <<<"$(median "$dir/vextrell" 1) "
read -r v_kb v_kb_lo v_kb_hi _ <<<"$(median "$dir/vextrell" 2) "

row() { # NAME MS LO HI KB LO HI COUNT
    if [ "$2" = n/a ]; then
        printf '  %-21s %10s   %23s %12s\n' "$1" n/a "" n/a
    else
        printf '  %-21s %7.1f ms   (%7.1f .. %7.1f, %2d)  %9.0f kB   (%.0f .. %.0f)\n' "$1" "$2" "$3" "$4" "$8" "$5" "$6" "$7"
    fi
}
echo "Start-up to first paint on a private ${DISPLAY} (1280x800x24), $runs runs each, alternating; median (min .. max, runs reported):"
row bench_startup_floor "$f_ms" "${f_ms_lo:-}" "${f_ms_hi:-}" "$f_kb" "${f_kb_lo:-}" "${f_kb_hi:-}" "${f_n:-0}"
row vextrell "$v_ms" "${v_ms_lo:-}" "${v_ms_hi:-}" "$v_kb" "${v_kb_lo:-}" "${v_kb_hi:-}" "${v_n:-0}"
printf '  %-21s %10s   %23s %12s\n' "vextrell / floor" "$(ratio "$v_ms" "$f_ms")" "" "$(ratio "$v_kb" "$f_kb")"
if [ "$v_ms" = n/a ]; then
    echo "  (vextrell printed no first-paint line: it does not report with VEXTRELL_REPORT_FIRST_PAINT=1 yet)"
fi
