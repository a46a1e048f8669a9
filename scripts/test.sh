#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds the
# suite again under AddressSanitizer + UndefinedBehaviorSanitizer (preset
# asan, into build-asan/) and runs it there too. The last thing it prints is
# CTest's summary of the run that decides the outcome: when the plain run
# fails, the sanitizer run is not started, so a failure is never followed by
# a summary that reads as a pass.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh default
ctest --preset default
bash scripts/build.sh asan
exec ctest --preset asan
