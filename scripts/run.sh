#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vextrell on the built-in network.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh default
exec build/bin/vextrell "$@"
