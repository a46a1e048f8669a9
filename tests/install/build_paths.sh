# Sourced by the install checks: no_build_paths FILE LABEL fails when FILE
# holds the source or build folder's path (as the checks' BUILD and SOURCE
# name them, symbolic links resolved), showing the first strings that do.
no_build_paths() {
    local dir found=""
    for dir in "$(realpath "$SOURCE")" "$(realpath "$BUILD")"; do
        found+=$(strings -a "$1" | grep -F -- "$dir" | head -3)
    done
    [ -z "$found" ] || fail "$2 holds a path of the build machine: $found"
}
