#!/usr/bin/env bash
# Builds the Debian package from the build tree into a temporary folder, as
# `cpack -G DEB` does, and checks it without installing it: the control fields,
# dependencies found by dpkg-shlibdeps, exactly the installed files under /usr
# (manual pages and changelog compressed), stripped programs, checksums that
# match the contents, and manual pages that still render from the package.
# Exits 77 (skipped) where the Debian tools are missing.
#
#   check_deb.sh CPACK BUILD_DIR VERSION
set -uo pipefail

CPACK=$1 BUILD=$2 VERSION=$3
HERE=$(cd "$(dirname "$0")" && pwd)

for tool in dpkg dpkg-deb dpkg-shlibdeps; do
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
Maintainer|Halvorn Vextrell developers <vextrell@localhost>
Section|net
EOF
[ -n "$(dpkg-deb -f "$DEB" Description)" ] || fail "the package has no description"
# The libraries the programs link, as dpkg-shlibdeps finds them, and the SVG
# plugins they load.
depends=$(dpkg-deb -f "$DEB" Depends)
for pkg in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6; do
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
if command -v readelf >/dev/null; then
    for exe in vextrell vextrell-net; do
        readelf -S "$ROOT/usr/bin/$exe" | grep -q '\.debug_info' && fail "usr/bin/$exe is not stripped"
    done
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
