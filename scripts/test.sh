#!/usr/bin/env bash
# Builds everything and runs every test tier (host, model, target, system).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" "$@"
