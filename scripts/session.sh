#!/usr/bin/env bash
# A private X session for running and testing Vextrell as a person would, on a
# machine without a desktop: a virtual screen (Xvfb, 1280x800x24), a session
# bus, a window manager (openbox: without one windows are never activated and
# menu shortcuts do not fire) and a notification area.
#
#   scripts/session.sh start [DIR] [--owner PID] [--tray trayer|xfce]
#       Starts a session whose files live in DIR (default: a new folder under
#       /tmp) and prints DIR. Returns only once every part really answers.
#       With --owner, the session ends by itself when process PID ends, so a
#       test that is killed leaves nothing behind.
#       --tray (default: $VEXTRELL_SESSION_TRAY, else trayer) picks the
#       notification area, started before any program as at a login:
#         trayer  an XEmbed tray only;
#         xfce    xfce4-panel with one panel holding only its notification
#                 area: a StatusNotifierItem host on the session bus (it also
#                 takes XEmbed icons).
#   scripts/session.sh stop DIR
#       Ends every process of the session, including those adopted.
#   scripts/session.sh screenshot DIR FILE.png
#       Saves the whole screen.
#   scripts/session.sh adopt DIR PID
#       Lets stop end process PID too (a program started in the session).
#   scripts/session.sh tray DIR
#       Starts the session's notification area again (a panel that comes
#       after the programs, once the first has ended) and prints its PID once
#       it answers.
#
# DIR/session.env can be sourced to use the session from a shell:
#   DISPLAY, XDG_RUNTIME_DIR (DIR/runtime, mode 0700), DBUS_SESSION_BUS_ADDRESS,
#   QT_QPA_PLATFORM=xcb, and XVFB_PID, DBUS_PID, WM_PID, TRAY_PID, TRAY_KIND.
# DIR also keeps each part's log (xvfb.log, dbus.log, wm.log, tray.log), and
# DIR/xdg the settings and caches of the bus's services and the panel, so
# that nothing of the session lands in the user's own folders.
set -euo pipefail

SCREEN_GEOMETRY=1280x800x24
READY_TIMEOUT_S=15
FIRST_DISPLAY=99

die() {
    echo "session.sh: $*" >&2
    exit 1
}

usage() {
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2
    exit 2
}

# Field 22 of /proc/PID/stat, the start time: with the PID it names one process
# for good, so a recycled PID is never mistaken for ours.
start_time() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    local rest=${stat##*) }
    local -a fields
    read -ra fields <<<"$rest"
    echo "${fields[19]}"
}

# A process counts as alive while it runs; a zombie has already ended.
alive() {
    local state
    state=$(cut -d')' -f2 "/proc/$1/stat" 2>/dev/null | awk '{print $1}') || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

same_process() { # PID STARTTIME
    [ "$(start_time "$1" 2>/dev/null)" = "$2" ] && alive "$1"
}

record() { # NAME PID
    local t
    t=$(start_time "$2") || die "$1 (pid $2) ended at once; see its log in $DIR"
    echo "$1 $2 $t" >>"$DIR/pids"
}

# wait_for PID WHAT COMMAND...: polls COMMAND until it succeeds; gives up when
# PID has ended or after READY_TIMEOUT_S.
wait_for() {
    local pid=$1 what=$2
    shift 2
    local tries=$((READY_TIMEOUT_S * 20)) i
    for ((i = 0; i < tries; i++)); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        alive "$pid" || return 1
        sleep 0.05
    done
    echo "session.sh: timed out waiting for $what" >&2
    return 1
}

# Asks the X server who owns a selection; prints the owner window, fails when
# nobody owns it. No packaged command answers this, so the session compiles a
# few lines of Xlib (the compiler and libx11-dev come with scripts/deps.sh).
build_selection_tool() {
    local tool=$DIR/x11-selection-owner
    [ -x "$tool" ] && return 0
    cc -O1 -o "$tool" -x c - -lX11 2>"$DIR/x11-selection-owner.log" <<'EOF'
#include <X11/Xlib.h>
#include <stdio.h>
int main(int argc, char **argv) {
    if (argc != 2) { fprintf(stderr, "usage: %s SELECTION\n", argv[0]); return 2; }
    Display *d = XOpenDisplay(NULL);
    if (!d) { fprintf(stderr, "cannot open display\n"); return 2; }
    Window owner = XGetSelectionOwner(d, XInternAtom(d, argv[1], False));
    if (owner != None) printf("0x%lx\n", (unsigned long)owner);
    XCloseDisplay(d);
    return owner != None ? 0 : 1;
}
EOF
}

x_answers() { DISPLAY=$display xdpyinfo; }

# Ours, and not another server's that took the number first.
x_is_ours() { # PID
    local lock
    lock=$(tr -d ' \n' <"/tmp/.X${display#:}-lock" 2>/dev/null) || return 1
    [ "$lock" = "$1" ] && x_answers
}

wm_running() {
    local out id
    out=$(DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK) || return 1
    id=${out##*# }
    [[ "$id" == 0x* ]] || return 1
    # The check window names itself too; that shows the manager is past its set-up.
    DISPLAY=$display xprop -id "$id" _NET_SUPPORTING_WM_CHECK | grep -q "$id"
}

tray_owned() { DISPLAY=$display "$DIR/x11-selection-owner" _NET_SYSTEM_TRAY_S0; }
tray_window_shown() { DISPLAY=$display xdotool search --onlyvisible --class "$1"; }

# The panel's notification area registers as the StatusNotifierItem host.
sni_host_registered() {
    DBUS_SESSION_BUS_ADDRESS=$bus dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher \
        /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
        string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered | grep -q 'boolean true'
}

# One panel along the top edge with the notification area as its only plugin
# (xfce4-panel reads it through xfconf, which the bus starts on demand).
write_panel_config() {
    local channel=$DIR/xdg/config/xfce4/xfconf/xfce-perchannel-xml
    mkdir -p "$channel"
    cat >"$channel/xfce4-panel.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
EOF
}

# The environment every part of the session (and every program in it) gets.
# Always run in the background as `session_env ... &`: the exec keeps $! the
# program's own PID.
session_env() {
    exec env -u WAYLAND_DISPLAY DISPLAY="$display" XDG_RUNTIME_DIR="$DIR/runtime" \
        DBUS_SESSION_BUS_ADDRESS="${bus:-}" QT_QPA_PLATFORM=xcb "$@"
}

# For the parts that keep settings or caches (the bus hands it on to the
# services it starts, such as xfconf): the session's own folders.
xdg_env() {
    session_env XDG_CONFIG_HOME="$DIR/xdg/config" XDG_CACHE_HOME="$DIR/xdg/cache" \
        XDG_DATA_HOME="$DIR/xdg/data" "$@"
}

# start_tray KIND: starts the notification area of that kind and returns once
# it really answers (its pid in $tray_started); dies when it does not.
start_tray() {
    local tray=$1 tray_tool=trayer pid
    [ "$tray" = xfce ] && tray_tool=xfce4-panel
    if [ "$tray" = xfce ]; then
        write_panel_config
        xdg_env NO_AT_BRIDGE=1 setsid xfce4-panel </dev/null >>"$DIR/tray.log" 2>&1 &
    else
        session_env NO_AT_BRIDGE=1 setsid trayer --edge top --align right --widthtype request \
            --height 24 --SetDockType true --SetPartialStrut true --transparent false \
            --tint 0xffffff --expand true </dev/null >>"$DIR/tray.log" 2>&1 &
    fi
    pid=$!
    record tray "$pid"
    if build_selection_tool; then
        wait_for "$pid" "the notification area" tray_owned || die "$tray_tool did not take the tray (see $DIR/tray.log)"
    else
        echo "session.sh: cannot build the selection check (see $DIR/x11-selection-owner.log);" \
            "waiting for the tray window instead" >&2
        wait_for "$pid" "the notification area" tray_window_shown "$tray_tool" ||
            die "$tray_tool did not start (see $DIR/tray.log)"
    fi
    if [ "$tray" = xfce ]; then
        wait_for "$pid" "the StatusNotifierItem host" sni_host_registered ||
            die "xfce4-panel's notification area did not register on the bus (see $DIR/tray.log)"
    fi
    tray_started=$pid
}

any_recorded_alive() {
    [ -f "$DIR/pids" ] || return 1
    local name pid t
    while read -r name pid t; do
        same_process "$pid" "$t" && return 0
    done <"$DIR/pids"
    return 1
}

cmd_start() {
    local dir="" owner="" tray=${VEXTRELL_SESSION_TRAY:-trayer}
    while [ $# -gt 0 ]; do
        case $1 in
        --owner) owner=${2:?--owner needs a PID}; shift 2 ;;
        --tray) tray=${2:?--tray needs trayer or xfce}; shift 2 ;;
        -*) usage ;;
        *) [ -z "$dir" ] || usage; dir=$1; shift ;;
        esac
    done
    local tray_tool
    case $tray in
    trayer) tray_tool=trayer ;;
    xfce) tray_tool=xfce4-panel ;;
    *) die "unknown notification area '$tray' (trayer or xfce)" ;;
    esac
    for tool in Xvfb xdpyinfo xprop xdotool openbox dbus-daemon dbus-send "$tray_tool"; do
        command -v "$tool" >/dev/null || die "$tool is not installed (bash scripts/deps.sh installs it)"
    done
    if [ -z "$dir" ]; then dir=$(mktemp -d /tmp/vextrell-session.XXXXXX); fi
    mkdir -p "$dir"
    DIR=$(cd "$dir" && pwd)
    [ -O "$DIR" ] || die "$DIR belongs to another user"
    if any_recorded_alive; then die "a session is already running in $DIR (stop it first)"; fi
    rm -f "$DIR/pids" "$DIR/session.env" "$DIR"/{xvfb,dbus,wm,tray}.log "$DIR/dbus.address"
    mkdir -p "$DIR/runtime" "$DIR/wm-config" "$DIR/xdg/config" "$DIR/xdg/cache" "$DIR/xdg/data"
    chmod 0700 "$DIR/runtime"
    # Whatever fails below leaves nothing running.
    started=0
    trap '[ "$started" = 1 ] || cmd_stop "$DIR" >/dev/null 2>&1 || true' EXIT

    # Xvfb: the first free number from :99 up. Two sessions starting at once may
    # pick the same number; the X server's lock file decides, the loser tries the next.
    local n pid=""
    for ((n = FIRST_DISPLAY; n < FIRST_DISPLAY + 200; n++)); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        display=:$n
        setsid Xvfb "$display" -screen 0 "$SCREEN_GEOMETRY" -nolisten tcp -noreset \
            </dev/null >"$DIR/xvfb.log" 2>&1 &
        pid=$!
        if wait_for "$pid" "Xvfb on $display" x_is_ours "$pid"; then break; fi
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=""
    done
    [ -n "$pid" ] || die "no free X display found (see $DIR/xvfb.log)"
    record xvfb "$pid"
    local xvfb_pid=$pid

    # The bus lives in the session's own runtime folder.
    bus=unix:path=$DIR/runtime/bus
    xdg_env setsid dbus-daemon --session --nofork --nopidfile --address="$bus" \
        --print-address=1 </dev/null >"$DIR/dbus.address" 2>"$DIR/dbus.log" &
    pid=$!
    record dbus "$pid"
    local dbus_pid=$pid
    wait_for "$pid" "the session bus" test -s "$DIR/dbus.address" || die "the session bus did not start (see $DIR/dbus.log)"
    bus=$(head -n1 "$DIR/dbus.address")

    # An empty configuration folder: the stock key bindings, never a user's own.
    session_env XDG_CONFIG_HOME="$DIR/wm-config" setsid openbox --sm-disable \
        </dev/null >"$DIR/wm.log" 2>&1 &
    pid=$!
    record wm "$pid"
    local wm_pid=$pid
    wait_for "$pid" "the window manager" wm_running || die "openbox did not start (see $DIR/wm.log)"

    start_tray "$tray"
    local tray_pid=$tray_started

    local watchdog_pid=""
    if [ -n "$owner" ]; then
        local owner_t
        owner_t=$(start_time "$owner") || die "owner $owner is not running"
        (
            while same_process "$owner" "$owner_t"; do sleep 0.5; done
            exec bash "$0" stop "$DIR"
        ) </dev/null >/dev/null 2>&1 &
        watchdog_pid=$!
        record watchdog "$watchdog_pid"
    fi

    {
        echo "# Private X session from scripts/session.sh; source this file to use it."
        echo "unset WAYLAND_DISPLAY"
        printf 'export %s=%q\n' DISPLAY "$display" XDG_RUNTIME_DIR "$DIR/runtime" \
            DBUS_SESSION_BUS_ADDRESS "$bus" QT_QPA_PLATFORM xcb
        printf '%s=%q\n' XVFB_PID "$xvfb_pid" DBUS_PID "$dbus_pid" WM_PID "$wm_pid" \
            TRAY_PID "$tray_pid" TRAY_KIND "$tray" WATCHDOG_PID "$watchdog_pid"
    } >"$DIR/session.env.tmp"
    mv "$DIR/session.env.tmp" "$DIR/session.env"
    started=1
    echo "$DIR"
}

cmd_stop() {
    local dir=${1:?stop needs the session folder}
    [ -d "$dir" ] || die "no session folder $dir"
    DIR=$(cd "$dir" && pwd)
    [ -f "$DIR/pids" ] || return 0
    local -a lines=()
    mapfile -t lines <"$DIR/pids"
    # Newest first: programs, then tray, window manager, bus, and the X server last.
    local i name pid t
    local -a ours=()
    for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
        read -r name pid t <<<"${lines[i]}"
        [ "$pid" = "$$" ] && continue # the watchdog, now running this stop
        if same_process "$pid" "$t"; then
            kill -TERM "$pid" 2>/dev/null || true
            ours+=("$pid $t")
        fi
    done
    local tries
    for ((tries = 0; tries < 60; tries++)); do
        local left=0 entry
        for entry in "${ours[@]}"; do
            read -r pid t <<<"$entry"
            same_process "$pid" "$t" && left=1
        done
        [ "$left" = 0 ] && break
        sleep 0.05
    done
    for entry in "${ours[@]}"; do
        read -r pid t <<<"$entry"
        same_process "$pid" "$t" && kill -KILL "$pid" 2>/dev/null || true
    done
    rm -f "$DIR/pids" "$DIR/session.env"
}

load_env() { # DIR
    [ -f "$1/session.env" ] || die "no session running in $1"
    DIR=$(cd "$1" && pwd)
    # shellcheck disable=SC1091
    source "$DIR/session.env"
    display=$DISPLAY
    bus=$DBUS_SESSION_BUS_ADDRESS
    same_process "$XVFB_PID" "$(awk '$1 == "xvfb" {print $3}' "$DIR/pids")" ||
        die "the session in $DIR has ended"
}

cmd_screenshot() {
    [ $# -eq 2 ] || usage
    load_env "$1"
    import -display "$display" -window root "$2"
}

cmd_tray() {
    [ $# -eq 1 ] || usage
    load_env "$1"
    local tray_started
    start_tray "$TRAY_KIND"
    echo "$tray_started"
}

cmd_adopt() {
    [ $# -eq 2 ] || usage
    load_env "$1"
    # One that has already ended needs no stopping.
    local t
    t=$(start_time "$2") || return 0
    echo "program $2 $t" >>"$DIR/pids"
}

[ $# -ge 1 ] || usage
command=$1
shift
case $command in
start) cmd_start "$@" ;;
stop) [ $# -eq 1 ] || usage; cmd_stop "$1" ;;
screenshot) cmd_screenshot "$@" ;;
adopt) cmd_adopt "$@" ;;
tray) cmd_tray "$@" ;;
*) usage ;;
esac
