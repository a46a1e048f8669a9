#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The last thing it
# prints is CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh default
exec ctest --preset default
