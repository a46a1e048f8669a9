#!/usr/bin/env bash
# Soak: Vextrell with auto refresh on, in a private X session, while the network
# tool attaches and detaches servers every few seconds "elsewhere". Resident
# memory is sampled every minute; the run fails when the program dies.
#
# usage: bash bench/soak/run.sh [MINUTES] [SECONDS_BETWEEN_CHANGES]
#   (defaults 60 and 3). VEXTRELL_BIN_DIR=DIR takes the programs from DIR
#   (default: build with scripts/build.sh, then use build/bin).
# Prints one line per sample: "minute=N rss-kb=K connections=C", then a summary
# with the first and last samples and the least-squares slope in kB per hour.
set -euo pipefail
cd "$(dirname "$0")/../.."

minutes=${1:-60}
pause=${2:-3}
if [ -n "${VEXTRELL_BIN_DIR:-}" ]; then
    bin=$VEXTRELL_BIN_DIR
else
    bash scripts/build.sh default >/dev/null
    bin=$PWD/build/bin
fi

dir=$(mktemp -d /tmp/vextrell-soak.XXXXXX)
trap 'bash scripts/session.sh stop "$dir" >/dev/null 2>&1 || true' EXIT
bash scripts/session.sh start "$dir" >/dev/null
# shellcheck disable=SC1091
source "$dir/session.env"
export XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state VEXTRELL_NETWORK=$dir/network
mkdir -p "$XDG_CONFIG_HOME/vextrell"
# Auto refresh on from the start (the other values as a first close would leave them).
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SoftWare\\Halvorn\\Vextrell]\r\n"WindowTop"=dword:00000041\r\n"WindowLeft"=dword:0000008e\r\n"WindowHeight"=dword:0000010d\r\n"WindowWidth"=dword:00000167\r\n"Auto Refresh"=dword:00000001\r\n"Home Servers"=""\r\n' \
    > "$XDG_CONFIG_HOME/vextrell/user.reg"

"$bin/vextrell" >"$dir/vextrell.log" 2>&1 &
pid=$!
bash scripts/session.sh adopt "$dir" "$pid" >/dev/null 2>&1 || true
DISPLAY=$DISPLAY xdotool search --sync --name "Halvorn Vextrell" >/dev/null

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }
servers=(DEV-FS PLANT-FS1)
samples=()
start=$(date +%s)
next_sample=$start
i=0
while :; do
    now=$(date +%s)
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "FAILED: vextrell died after $(( (now - start) / 60 )) minutes" >&2
        tail -20 "$dir/vextrell.log" >&2
        exit 1
    fi
    if [ "$now" -ge "$next_sample" ]; then
        minute=$(( (now - start) / 60 ))
        r=$(rss)
        conns=$("$bin/vextrell-net" show 2>/dev/null | grep -c 'handle 0x' || true)
        echo "minute=$minute rss-kb=$r connections=$conns"
        samples+=("$minute $r")
        next_sample=$(( next_sample + 60 ))
        [ "$minute" -ge "$minutes" ] && break
    fi
    s=${servers[$(( i % 2 ))]}
    if (( (i / 2) % 2 == 0 )); then
        "$bin/vextrell-net" attach "$s" --user 'CN=jdoe.OU=IT.O=HALVORN' >/dev/null 2>&1 || true
    else
        "$bin/vextrell-net" detach "$s" >/dev/null 2>&1 || true
    fi
    i=$(( i + 1 ))
    sleep "$pause"
done

printf '%s\n' "${samples[@]}" | awk -v changes="$i" '
    { x[NR] = $1; y[NR] = $2; sx += $1; sy += $2; sxx += $1 * $1; sxy += $1 * $2 }
    END {
        n = NR; slope = (n * sxy - sx * sy) / (n * sxx - sx * sx)
        printf "samples=%d first-rss-kb=%d last-rss-kb=%d slope-kb-per-hour=%.1f network-changes=%d\n", n, y[1], y[n], slope * 60, changes
    }'
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
