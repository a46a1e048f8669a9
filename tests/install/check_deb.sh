#!/usr/bin/env bash
# Builds the Debian package from the build tree into a temporary folder, as
# `cpack -G DEB` does, and checks it without installing it: the control fields,
# dependencies found by dpkg-shlibdeps, exactly the installed files under /usr
# (manual pages and changelog compressed), checksums that match the contents,
# manual pages that still render from the package, no complaint from lintian
# at its error and warning levels, and programs that are stripped of every
# needless section, carry no path of the build machine and are hardened as
# Debian's own are (PIE, read-only relocations bound at start, fortified
# calls, stack protector).
# Exits 77 (skipped) where the Debian tools are missing.
#
#   check_deb.sh CPACK BUILD_DIR VERSION SOURCE_DIR MAINTAINER HARDENED INSTRUMENTED
#
# HARDENED (ON/OFF) says whether the build took the hardening flags;
# INSTRUMENTED (ON/OFF) whether it is a sanitizer build, whose instrumentation
# records the source files' paths by design.
set -uo pipefail

CPACK=$1 BUILD=$2 VERSION=$3 SOURCE=$4 MAINTAINER=$5 HARDENED=$6 INSTRUMENTED=$7
HERE=$(cd "$(dirname "$0")" && pwd)

for tool in dpkg dpkg-deb dpkg-shlibdeps readelf; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed: the package is not built here"
        exit 77
    fi
done

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
note() { echo "-- $*"; }
# shellcheck source=build_paths.sh
. "$HERE/build_paths.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vextrell-deb.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home
mkdir -p "$HOME"

# gzip instead of the release's xz: the same package, made in a fraction of
# the time (a sanitizer build's programs are large).
if ! "$CPACK" --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/out" \
    -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$WORK/cpack.log" 2>&1; then
    cat "$WORK/cpack.log" >&2
    echo "FAIL: cpack -G DEB failed" >&2
    exit 1
fi
ARCH=$(dpkg --print-architecture)
DEB=$WORK/out/vextrell_${VERSION}_${ARCH}.deb
if [ ! -f "$DEB" ]; then
    echo "FAIL: no $(basename "$DEB"); cpack made: $(ls "$WORK/out")" >&2
    exit 1
fi

# ---- control fields -----------------------------------------------------------------
while IFS='|' read -r field want; do
    got=$(dpkg-deb -f "$DEB" "$field")
    [ "$got" = "$want" ] || fail "$field is \"$got\", not \"$want\""
done <<EOF
Package|vextrell
Version|$VERSION
Architecture|$ARCH
Maintainer|$MAINTAINER
Section|net
EOF
[ -n "$(dpkg-deb -f "$DEB" Description)" ] || fail "the package has no description"
# The libraries the programs and the print module link, as dpkg-shlibdeps
# finds them, and the SVG plugins they load.
depends=$(dpkg-deb -f "$DEB" Depends)
for pkg in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libqt6svg6; do
    [[ ", $depends," == *", $pkg"[\ ,]* ]] || fail "Depends lacks $pkg: $depends"
done
# The wayland platform plugin, for a Wayland session without an X server.
recommends=$(dpkg-deb -f "$DEB" Recommends)
[[ ", $recommends," == *", qt6-wayland"[\ ,]* ]] || fail "Recommends lacks qt6-wayland: $recommends"

# ---- contents -----------------------------------------------------------------------
grep -v '^#' "$HERE/expected-files.txt" | grep . |
    sed -E 's|^(share/man/man[1-9]/.*)$|\1.gz|; s|^(share/doc/vextrell/changelog)$|\1.gz|; s|^|usr/|' |
    LC_ALL=C sort >"$WORK/expected"
dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort >"$WORK/packaged"
if ! diff -u "$WORK/expected" "$WORK/packaged" >"$WORK/list.diff"; then
    cat "$WORK/list.diff" >&2
    fail "the package's files are not the expected ones (- expected, + packaged)"
fi
if dpkg-deb -c "$DEB" | awk '{ print $2 }' | grep -v '^root/root$' >/dev/null; then
    fail "the package holds files not owned by root"
fi

ROOT=$WORK/root
dpkg-deb -R "$DEB" "$ROOT"
(cd "$ROOT" && md5sum --quiet -c DEBIAN/md5sums) >"$WORK/md5.log" 2>&1 ||
    fail "the package's checksums do not match its files: $(cat "$WORK/md5.log")"

# ---- the programs -------------------------------------------------------------------
# readelf_table FILE LABEL: each line of the table on stdin is
# "readelf options ; + or - ; extended regular expression ; what is wrong", and
# the expression must (+) or must not (-) match what readelf shows of FILE.
readelf_table() {
    local options sign pattern what
    while IFS=';' read -r options sign pattern what; do
        # shellcheck disable=SC2086 # the options are words
        readelf $options "$1" >"$WORK/readelf.out" 2>&1
        if grep -qE -- "$pattern" "$WORK/readelf.out"; then
            [ "$sign" = + ] || fail "$2 $what"
        else
            [ "$sign" = - ] || fail "$2 $what"
        fi
    done
}
# The programs and the print module.
for file in usr/bin/vextrell usr/bin/vextrell-net usr/lib/vextrell/modules/vextrell-print.so; do
    readelf_table "$ROOT/$file" "$file" <<'EOF'
-SW;-;\.debug_;is not stripped (it has debug sections)
-SW;-;\.symtab;is not stripped (it has a symbol table)
-SW;-; \.comment ;carries the needless section .comment
-SW;-; \.note ;carries the needless section .note
EOF
done
for exe in vextrell vextrell-net; do
    f=$ROOT/usr/bin/$exe
    if [ "$HARDENED" = ON ]; then
        readelf_table "$f" "usr/bin/$exe" <<'EOF'
-hW;+;Type: +DYN;is not a position-independent executable
-dW;+;FLAGS_1.* PIE;is not a position-independent executable
-lW;+;GNU_RELRO;has no read-only relocations (relro)
-dW;+;BIND_NOW|FLAGS_1.* NOW;does not bind its symbols at start (bindnow)
--dyn-syms -W;+;__[a-z0-9_]+_chk\b;calls no fortified function (_FORTIFY_SOURCE)
--dyn-syms -W;+;__stack_chk_fail\b;has no stack protector
EOF
    fi
    if [ "$INSTRUMENTED" = ON ]; then
        note "a sanitizer build: usr/bin/$exe not checked for build paths"
    else
        no_build_paths "$f" "usr/bin/$exe" "$SOURCE" "$BUILD"
    fi
done
[ "$HARDENED" = ON ] || note "a build without the hardening flags: the programs' hardening not checked"

# ---- lintian ------------------------------------------------------------------------
if command -v lintian >/dev/null; then
    # Info tags are shown for whoever reads the log; errors and warnings fail.
    lintian --display-info --fail-on error,warning "$DEB" >"$WORK/lintian.log" 2>&1
    rc=$?
    grep -v 'running with root privileges' "$WORK/lintian.log"
    [ "$rc" -eq 0 ] || fail "lintian found errors or warnings (exit $rc)"
else
    fail "lintian is not installed (bash scripts/deps.sh installs it)"
fi
if command -v man >/dev/null; then
    for page in vextrell vextrell-net; do
        warnings=$(MANWIDTH=80 man --warnings -l "$ROOT/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man $page.1.gz warns: $warnings"
        MANWIDTH=80 man -l "$ROOT/usr/share/man/man1/$page.1.gz" 2>/dev/null | head -1 | grep -qi "^${page}(1)" ||
            fail "$page.1.gz does not render as $page(1)"
    done
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "$(basename "$DEB"): $(wc -l <"$WORK/packaged") files, all checks passed"
