#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vextrell on the built-in network.
#
# With a display (DISPLAY or WAYLAND_DISPLAY set and answering) it simply starts
# the program there. Without one it starts a private X session (scripts/session.sh)
# in ${XDG_RUNTIME_DIR:-/tmp}/vextrell-session-$USER, runs the program in it,
# saves a screenshot once the main window is up, and prints how to look at the
# session and how to stop it. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh default

program=$PWD/build/bin/vextrell
title="Halvorn Vextrell"
window_timeout_s=30

x_answers() { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }

# A Wayland socket is only of use when Qt has its Wayland plugin; otherwise Qt
# would fall back to X and find none.
wayland_answers() {
    [ -n "${WAYLAND_DISPLAY:-}" ] || return 1
    local socket=$WAYLAND_DISPLAY
    [[ $socket == /* ]] || socket=${XDG_RUNTIME_DIR:-/nonexistent}/$socket
    [ -S "$socket" ] || return 1
    compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland*.so" >/dev/null
}

if x_answers || wayland_answers; then
    exec "$program" "$@"
fi

# No display: a private one.
base=${XDG_RUNTIME_DIR:-/tmp}
[ -d "$base" ] && [ -w "$base" ] || base=/tmp
dir=$base/vextrell-session-$(id -un)
if [ -e "$dir" ] && { [ ! -O "$dir" ] || [ -L "$dir" ]; }; then
    dir=$(mktemp -d /tmp/vextrell-session.XXXXXX)
fi
mkdir -p "$dir"
chmod 0700 "$dir"
if [ -f "$dir/session.env" ]; then
    echo "Stopping the previous private session in $dir"
    bash scripts/session.sh stop "$dir"
fi

echo "No display here: starting a private X session in $dir"
bash scripts/session.sh start "$dir" >/dev/null
# shellcheck disable=SC1091
source "$dir/session.env"
trap 'echo; echo "Interrupted: stopping the session"; bash scripts/session.sh stop "$dir"; exit 130' INT TERM

log=$dir/vextrell.log
setsid "$program" "$@" </dev/null >"$log" 2>&1 &
pid=$!
bash scripts/session.sh adopt "$dir" "$pid"

running() { # PID: a zombie has ended
    local state
    state=$(cut -d')' -f2 "/proc/$1/stat" 2>/dev/null | awk '{print $1}') || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

window=""
for ((i = 0; i < window_timeout_s * 10; i++)); do
    window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1) || true
    [ -n "$window" ] && break
    running "$pid" || break
    sleep 0.1
done

if [ -z "$window" ] && ! running "$pid"; then
    # Ended without a window (today's console build does just that): show what it said.
    status=0
    wait "$pid" || status=$?
    cat "$log"
    bash scripts/session.sh stop "$dir"
    echo "(vextrell ended with status $status before showing a window; the private session is stopped)"
    exit "$status"
fi

shot=$dir/screenshot.png
sleep 0.5 # mapped comes a moment before painted
bash scripts/session.sh screenshot "$dir" "$shot"
trap - INT TERM
if [ -n "$window" ]; then
    echo "Vextrell is running (pid $pid) in the private X session $DISPLAY; its window is $window."
else
    echo "Vextrell is running (pid $pid) in the private X session $DISPLAY, but no window titled"
    echo "\"$title\" appeared within ${window_timeout_s}s (it may be waiting in the notification area)."
fi
cat <<EOF
  Screenshot: $shot
  Its output: $log
  Look:       bash scripts/session.sh screenshot $dir FILE.png
              DISPLAY=$DISPLAY xdotool search --name "$title"
              DISPLAY=$DISPLAY xdotool windowactivate --sync WINDOW key alt+f
              (or: source $dir/session.env, then any X tool)
  Stop:       bash scripts/session.sh stop $dir
EOF
