# shellcheck shell=bash
# Sourced by the install checks. no_build_paths FILE LABEL DIR...: fails
# (through the checks' own fail) when FILE holds the path of any DIR, with
# symbolic links resolved, showing the first strings that do.
no_build_paths() {
    local file=$1 label=$2 dir found=""
    shift 2
    for dir in "$@"; do
        found+=$(strings -a "$file" | grep -F -- "$(realpath "$dir")" | head -3)
    done
    [ -z "$found" ] || fail "$label holds a path of the build machine: $found"
}
