#!/usr/bin/env bash
# scripts/deps.sh while another program holds the package manager's lock:
# it says that it waits and for whom, runs apt-get only once the lock is
# free, and gives up with a message when the lock outlasts its time-out.
# apt-get, dpkg-query and sudo are stand-ins on PATH (every package reads as
# missing, apt-get only records its arguments), and the lock is a file of
# this test's own, named to deps.sh by VEXTRELL_PACKAGE_LOCKS. It is held as
# dpkg holds its locks (an fcntl write lock) and as flock(1) would.
#
#   check_deps_lock.sh SOURCE_DIR
set -uo pipefail

SOURCE=$1
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vextrell-deps-lock.XXXXXX")
HOLDER="" DEPS=""
cleanup() {
    for pid in $HOLDER $DEPS; do
        pkill -KILL -P "$pid" 2>/dev/null
        kill -KILL "$pid" 2>/dev/null
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

mkdir "$WORK/bin"
cat >"$WORK/bin/apt-get" <<EOF
#!/bin/sh
echo "\$*" >>"$WORK/apt.log"
EOF
printf '#!/bin/sh\nexit 1\n' >"$WORK/bin/dpkg-query"
printf '#!/bin/sh\nexec "$@"\n' >"$WORK/bin/sudo"
chmod +x "$WORK/bin/"*
export PATH=$WORK/bin:$PATH
LOCK=$WORK/lock-frontend
export VEXTRELL_PACKAGE_LOCKS="$WORK/absent-lock $LOCK"

# Waits up to 20 s for a command to succeed.
eventually() {
    for _ in $(seq 200); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
running() { kill -0 "$1" 2>/dev/null; }

# hold KIND: a process that holds LOCK until it is killed, in $HOLDER.
hold() {
    rm -f "$WORK/held"
    case $1 in
    fcntl)
        perl -MFcntl -e '
            open(my $f, ">", $ARGV[0]) or die "$ARGV[0]: $!";
            my $lock = pack("s s x![q] q q i x![q]", F_WRLCK, 0, 0, 0, 0);
            fcntl($f, F_SETLKW, $lock) or die "lock: $!";
            open(my $ready, ">", $ARGV[1]) or die; close $ready;
            sleep 120' "$LOCK" "$WORK/held" &
        ;;
    # flock itself holds the lock (-o: its command does not inherit it).
    flock) flock -o "$LOCK" sh -c ': >"$1" && exec sleep 120' sh "$WORK/held" & ;;
    esac
    HOLDER=$!
    eventually test -e "$WORK/held" || fail "$1: the test could not take its own lock"
}
release() {
    pkill -KILL -P "$HOLDER"
    kill -TERM "$HOLDER"
    wait "$HOLDER" 2>/dev/null
    HOLDER=""
}

# deps [ENV...]: starts deps.sh in the background, its pid in $DEPS.
deps() {
    rm -f "$WORK/apt.log" "$WORK/out" "$WORK/err"
    env "$@" bash "$SOURCE/scripts/deps.sh" >"$WORK/out" 2>"$WORK/err" </dev/null &
    DEPS=$!
}
# finished: waits for deps.sh to end, its exit code in $rc.
finished() {
    eventually sh -c "! kill -0 $DEPS 2>/dev/null" || fail "deps.sh did not end: $(cat "$WORK/out" "$WORK/err")"
    wait "$DEPS"
    rc=$?
    DEPS=""
}
apt_calls() { [ -f "$WORK/apt.log" ] && cut -d' ' -f1-4 "$WORK/apt.log" | tr '\n' '|'; }
# What deps.sh asks of apt-get: update, then install; each told to wait for
# the lock itself should another program take it in between.
want_calls="-o DPkg::Lock::Timeout=600 update -qq|-o DPkg::Lock::Timeout=600 install -y|"

# ---- the lock is free: no word of waiting ----------------------------------
deps
finished
[ "$rc" -eq 0 ] || fail "free lock: deps.sh ended with $rc: $(cat "$WORK/err")"
[ "$(apt_calls)" = "$want_calls" ] || fail "free lock: apt-get was called as \"$(apt_calls)\""
grep -qi 'waiting' "$WORK/out" "$WORK/err" && fail "free lock: deps.sh speaks of waiting: $(cat "$WORK/out")"

# ---- the lock is held, then let go -----------------------------------------
for kind in fcntl flock; do
    hold "$kind"
    holder=$HOLDER
    deps
    eventually grep -q "Waiting for the package manager" "$WORK/out" ||
        fail "$kind: deps.sh does not say that it waits: $(cat "$WORK/out" "$WORK/err")"
    grep -qF "$LOCK is held by process $holder" "$WORK/out" ||
        fail "$kind: the waiting message names neither the lock nor its holder $holder: $(cat "$WORK/out")"
    # Still waiting a while later, with apt-get not yet run.
    sleep 2
    running "$DEPS" || fail "$kind: deps.sh ended while the lock was held: $(cat "$WORK/out" "$WORK/err")"
    [ -z "$(apt_calls)" ] || fail "$kind: apt-get ran while the lock was held: $(apt_calls)"
    release
    finished
    [ "$rc" -eq 0 ] || fail "$kind: deps.sh ended with $rc once the lock was free: $(cat "$WORK/err")"
    [ "$(apt_calls)" = "$want_calls" ] || fail "$kind: after the wait apt-get was called as \"$(apt_calls)\""
    grep -qE "free \(waited [2-9][0-9]* s\)" "$WORK/out" ||
        fail "$kind: deps.sh does not say how long it waited: $(cat "$WORK/out")"
done

# ---- the lock outlasts the time-out ----------------------------------------
hold fcntl
deps VEXTRELL_PACKAGE_LOCK_TIMEOUT=1
finished
[ "$rc" -eq 1 ] || fail "time-out: deps.sh ended with $rc, not 1"
[ -z "$(apt_calls)" ] || fail "time-out: apt-get ran although the lock was held: $(apt_calls)"
grep -q "still busy after .*$LOCK is held by process $HOLDER" "$WORK/err" ||
    fail "time-out: no message on stderr that names the lock and its holder: $(cat "$WORK/err")"
release

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "deps.sh waits for a held package lock and gives up after its time-out: all checks passed"
