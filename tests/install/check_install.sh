#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, as `cmake --install build
# --prefix P` does for a user, and checks what lands there: exactly the files
# of expected-files.txt, programs that hold no path of the build machine,
# desktop entries and metainfo that their validators accept without a hint and
# that point at what was installed, manual pages that render without a warning
# and cover every command of the network tool, a help file that the installed
# program finds beside itself (and that a program elsewhere does not find, and
# says where it looked), a print module that the installed program loads
# from beside itself (and that a program elsewhere does not find), and
# programs that run from the prefix with no environment variable pointing
# them anywhere.
#
#   check_install.sh CMAKE BUILD_DIR LOCATE_HELP_BIN SOURCE_DIR INSTRUMENTED LOCATE_PRINT_BIN
#
# INSTRUMENTED (ON/OFF) says whether this is a sanitizer build, whose
# instrumentation records the source files' paths by design.
set -uo pipefail

CMAKE=$1 BUILD=$2 LOCATE_HELP=$3 SOURCE=$4 INSTRUMENTED=$5 LOCATE_PRINT=$6
HERE=$(cd "$(dirname "$0")" && pwd)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
note() { echo "-- $*"; }
# shellcheck source=build_paths.sh
. "$HERE/build_paths.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vextrell-install.XXXXXX")
APP_PID=""
cleanup() {
    [ -n "$APP_PID" ] && kill -KILL "$APP_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

# Nothing here may touch the real user's locations.
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_STATE_HOME=$WORK/state \
    XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache XDG_RUNTIME_DIR=$WORK/runtime \
    VEXTRELL_NETWORK=$WORK/network
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset VEXTRELL_SHOW DISPLAY WAYLAND_DISPLAY

P=$WORK/prefix
if ! "$CMAKE" --install "$BUILD" --prefix "$P" >"$WORK/install.log" 2>&1; then
    cat "$WORK/install.log" >&2
    echo "FAIL: cmake --install failed" >&2
    exit 1
fi

# ---- the file list ------------------------------------------------------------------
grep -v '^#' "$HERE/expected-files.txt" | grep . | LC_ALL=C sort >"$WORK/expected"
(cd "$P" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$WORK/installed"
if ! diff -u "$WORK/expected" "$WORK/installed" >"$WORK/list.diff"; then
    cat "$WORK/list.diff" >&2
    fail "the installed files are not the expected ones (- expected, + installed)"
fi
for exe in vextrell vextrell-net; do
    [ -x "$P/bin/$exe" ] || fail "bin/$exe is not an executable"
done
# The installed programs and the print module must not lean on the build
# tree for libraries.
if command -v readelf >/dev/null; then
    for exe in bin/vextrell bin/vextrell-net lib/vextrell/modules/vextrell-print.so; do
        if readelf -d "$P/$exe" 2>/dev/null | grep -E 'R(UN)?PATH' >"$WORK/rpath"; then
            fail "$exe carries a library path: $(cat "$WORK/rpath")"
        fi
    done
    # Qt's print support comes with the print module, on the first print,
    # never with the program's start.
    if readelf -d "$P/bin/vextrell" 2>/dev/null | grep -q 'NEEDED.*libQt6PrintSupport'; then
        fail "bin/vextrell links Qt's print support itself"
    fi
fi
# Nor may they carry a path of the machine they were built on. Debug
# information (an unstripped install keeps it, for a debugger) names the
# sources where they are, which is its job; the programs' own code and data
# must not.
for exe in vextrell vextrell-net; do
    if [ "$INSTRUMENTED" = ON ]; then
        note "a sanitizer build: bin/$exe not checked for build paths"
        continue
    fi
    objcopy --strip-debug "$P/bin/$exe" "$WORK/$exe.code"
    no_build_paths "$WORK/$exe.code" "bin/$exe" "$SOURCE" "$BUILD"
done
cmp -s "$P/share/vextrell/vextrell.hlp" "$SOURCE/resources/vextrell.hlp" ||
    fail "share/vextrell/vextrell.hlp is not the shipped help file"

# ---- desktop entries ----------------------------------------------------------------
APPS=$P/share/applications/vextrell.desktop
AUTOSTART=$P/share/vextrell/autostart/vextrell.desktop
# The value of KEY in the [Desktop Entry] group of FILE.
entry() {
    awk -v key="$2" '
        /^\[/ { group = $0; next }
        group == "[Desktop Entry]" && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
    ' "$1"
}
if command -v desktop-file-validate >/dev/null; then
    # Its hints count too: one is that an entry names more than one main
    # category, which puts the program into more than one menu.
    for f in "$APPS" "$AUTOSTART"; do
        if ! desktop-file-validate "$f" >"$WORK/validate.log" 2>&1 || [ -s "$WORK/validate.log" ]; then
            fail "desktop-file-validate does not pass ${f#"$P"/} as it is: $(cat "$WORK/validate.log")"
        fi
    done
else
    note "desktop-file-validate is not installed: desktop entries checked by key only"
fi
# What a desktop needs of each entry: file, key, value (a value starting with
# "~" must be contained in the entry's list).
while read -r file key want; do
    case $file in apps) f=$APPS ;; autostart) f=$AUTOSTART ;; esac
    got=$(entry "$f" "$key")
    case $want in
    "~"*) [[ ";$got" == *";${want#\~};"* ]] || fail "${f#"$P"/}: $key=$got lacks ${want#\~}" ;;
    *) [ "$got" = "$want" ] || fail "${f#"$P"/}: $key is \"$got\", not \"$want\"" ;;
    esac
done <<'EOF'
apps      Type                       Application
apps      Name                       Vextrell
apps      Exec                       vextrell
apps      Icon                       vextrell
apps      Terminal                   false
apps      Categories                 ~Network
apps      Categories                 ~Monitor
autostart Type                       Application
autostart Icon                       vextrell
autostart Terminal                   false
autostart X-GNOME-Autostart-Phase    Applications
autostart X-GNOME-AutoRestart        false
autostart X-KDE-autostart-after      panel
autostart X-LXQt-Need-Tray           true
EOF
[ -n "$(entry "$APPS" GenericName)" ] || fail "vextrell.desktop has no GenericName"
[ -n "$(entry "$APPS" Comment)" ] || fail "vextrell.desktop has no Comment"
# The program each entry starts is one that was installed (past "env VAR=..").
for f in "$APPS" "$AUTOSTART"; do
    read -r -a words <<<"$(entry "$f" Exec)"
    i=0
    if [ "${words[0]:-}" = env ]; then
        i=1
        while [[ "${words[$i]:-}" == *=* ]]; do i=$((i + 1)); done
    fi
    [ -x "$P/bin/${words[$i]:-none}" ] || fail "${f#"$P"/}: Exec starts \"${words[$i]:-}\", which is not in bin/"
done
# The icon the entries name exists in every size, each PNG as large as its folder says.
ICON=$(entry "$APPS" Icon)
[ -f "$P/share/icons/hicolor/scalable/apps/$ICON.svg" ] || fail "no scalable icon $ICON.svg"
for size in 16 22 32 48 64 128 256; do
    png=$P/share/icons/hicolor/${size}x${size}/apps/$ICON.png
    [ -f "$png" ] || { fail "no ${size}x${size} icon $ICON.png"; continue; }
    # Width and height are the big-endian words at bytes 16 and 20 of the header.
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
    [ "$w x $h" = "$size x $size" ] || fail "icons/hicolor/${size}x${size}/apps/$ICON.png is $w x $h"
done

# ---- AppStream ----------------------------------------------------------------------
METAINFO=$(ls "$P"/share/metainfo/*.metainfo.xml 2>/dev/null | head -1)
if [ -z "$METAINFO" ]; then
    fail "no metainfo file in share/metainfo"
else
    id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$METAINFO" | head -1)
    [ "$(basename "$METAINFO")" = "$id.metainfo.xml" ] || fail "$(basename "$METAINFO") is not named after its id $id"
    launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$METAINFO")
    [ -n "$launchable" ] && [ -f "$P/share/applications/$launchable" ] ||
        fail "the metainfo's launchable \"$launchable\" is not an installed desktop entry"
    if command -v appstreamcli >/dev/null; then
        appstreamcli validate --no-net "$METAINFO" >"$WORK/appstream.log" 2>&1 ||
            fail "appstreamcli rejects $(basename "$METAINFO"): $(cat "$WORK/appstream.log")"
    else
        note "appstreamcli is not installed: metainfo not validated"
    fi
fi

# ---- manual pages -------------------------------------------------------------------
if command -v man >/dev/null; then
    for page in vextrell vextrell-net; do
        src=$P/share/man/man1/$page.1
        warnings=$(MANWIDTH=80 man --warnings -l "$src" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man $page.1 warns: $warnings"
        MANWIDTH=80 man -l "$src" 2>/dev/null >"$WORK/$page.txt"
        head -1 "$WORK/$page.txt" | grep -qi "^${page}(1)" || fail "man $page.1 does not render as $page(1)"
    done
    # Every command the tool's own usage lists has its entry in its manual page.
    # A command is the lower-case words of a usage line before its arguments
    # (its description stands after a gap of two or more blanks).
    "$P/bin/vextrell-net" --help | awk '/^  [a-z-]/ {
            line = substr($0, 3)
            sub(/  .*/, "", line)
            n = split(line, word, " ")
            cmd = ""
            for (i = 1; i <= n && word[i] ~ /^[a-z-]+$/; i++) cmd = cmd (i > 1 ? " " : "") word[i]
            print cmd
        }' | sort -u >"$WORK/commands"
    [ "$(wc -l <"$WORK/commands")" -ge 10 ] || fail "vextrell-net --help lists too few commands: $(cat "$WORK/commands")"
    while read -r cmd; do
        grep -qE "^       $cmd( |,|\$)" "$WORK/vextrell-net.txt" || fail "vextrell-net.1 has no entry for \"$cmd\""
    done <"$WORK/commands"
    grep -q "share/vextrell/autostart/vextrell.desktop" "$WORK/vextrell.txt" ||
        fail "vextrell.1 does not tell where the autostart entry is"
else
    note "man is not installed: manual pages not rendered"
fi

# ---- the help file, as the installed program looks for it ---------------------------
cp "$LOCATE_HELP" "$P/bin/locate-help"
"$P/bin/locate-help" vextrell.hlp >"$WORK/locate.out" 2>"$WORK/locate.err"
rc=$?
found=$(head -1 "$WORK/locate.out")
[ "$rc" -eq 0 ] || fail "the help file is not usable from the prefix (exit $rc): $(cat "$WORK/locate.err")"
[ "$found" = "$P/share/vextrell/vextrell.hlp" ] ||
    fail "a program in $P/bin finds its help file at \"$found\", not in the prefix's share/vextrell"
rm -f "$P/bin/locate-help"
# Copied where no share/vextrell is, it finds none (never the build tree's),
# and says in one line where it looked.
mkdir -p "$WORK/elsewhere/bin"
cp "$LOCATE_HELP" "$WORK/elsewhere/bin/locate-help"
"$WORK/elsewhere/bin/locate-help" vextrell.hlp >"$WORK/locate.out" 2>"$WORK/locate.err"
rc=$?
[ "$rc" -eq 1 ] || fail "a program with no share/vextrell beside it found a help file (exit $rc): $(cat "$WORK/locate.out")"
[ "$(wc -l <"$WORK/locate.err")" -eq 1 ] && grep -qF "$WORK/elsewhere/share/vextrell/vextrell.hlp" "$WORK/locate.err" ||
    fail "a missing help file is not reported in one line naming $WORK/elsewhere/share/vextrell: $(cat "$WORK/locate.err")"

# ---- the print module, as the installed program loads it ---------------------------
cp "$LOCATE_PRINT" "$P/bin/locate-print"
"$P/bin/locate-print" >"$WORK/print.out" 2>"$WORK/print.err" ||
    fail "the installed print module does not load: $(cat "$WORK/print.err")"
[ "$(cat "$WORK/print.out")" = "$P/lib/vextrell/modules/vextrell-print.so" ] ||
    fail "a program in $P/bin loads its print module from \"$(cat "$WORK/print.out")\", not the prefix's lib/vextrell"
rm -f "$P/bin/locate-print"
# Copied where no lib/vextrell is, it loads none (never the build tree's),
# and says in one line which file it missed.
cp "$LOCATE_PRINT" "$WORK/elsewhere/bin/locate-print"
if "$WORK/elsewhere/bin/locate-print" >"$WORK/print.out" 2>"$WORK/print.err"; then
    fail "a program with no lib/vextrell beside it loaded a print module: $(cat "$WORK/print.out")"
fi
[ "$(wc -l <"$WORK/print.err")" -eq 1 ] && grep -qF "$WORK/elsewhere/lib/vextrell/modules/vextrell-print.so: is not there" "$WORK/print.err" ||
    fail "a missing print module is not reported in one line naming it: $(cat "$WORK/print.err")"

# ---- the installed programs run -----------------------------------------------------
where=$("$P/bin/vextrell-net" where) || fail "vextrell-net where failed"
[ "$where" = "$VEXTRELL_NETWORK" ] || fail "vextrell-net where says \"$where\", not \"$VEXTRELL_NETWORK\""
"$P/bin/vextrell-net" >"$WORK/show.txt" 2>&1 || fail "vextrell-net (show) failed: $(cat "$WORK/show.txt")"
grep -q "HQ-FS1" "$WORK/show.txt" && [ -f "$VEXTRELL_NETWORK/network.json" ] ||
    fail "vextrell-net did not lay out the built-in network in $VEXTRELL_NETWORK"

# Still running, not merely waiting to be reaped.
running() {
    local state
    state=$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$1/status" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
}
# The program itself, offscreen: it must come up and paint its list, and end
# normally on SIGTERM.
QT_QPA_PLATFORM=offscreen VEXTRELL_REPORT_FIRST_PAINT=1 "$P/bin/vextrell" >"$WORK/app.out" 2>&1 &
APP_PID=$!
for _ in $(seq 150); do
    grep -q '^first-paint-ms=' "$WORK/app.out" && break
    running "$APP_PID" || break
    sleep 0.1
done
if grep -q '^first-paint-ms=' "$WORK/app.out"; then
    kill -TERM "$APP_PID"
    for _ in $(seq 100); do
        running "$APP_PID" || break
        sleep 0.1
    done
    if running "$APP_PID"; then
        fail "the installed vextrell did not end on SIGTERM"
    else
        wait "$APP_PID"
        rc=$?
        [ "$rc" -eq 0 ] || fail "the installed vextrell ended with $rc on SIGTERM"
    fi
else
    fail "the installed vextrell did not paint its window: $(cat "$WORK/app.out")"
fi
APP_PID=""

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed into $P: $(wc -l <"$WORK/installed") files, all checks passed"
