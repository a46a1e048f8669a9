#!/usr/bin/env bash
# Configures and builds one preset (default: "default" into build/).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
bash scripts/deps.sh
# VEXTRELL_WERROR=ON|OFF (as .ci/run sets it) is passed on to the configure step.
cmake --preset "$preset" ${VEXTRELL_WERROR:+-DVEXTRELL_WERROR="$VEXTRELL_WERROR"} >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
