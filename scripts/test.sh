#!/usr/bin/env bash
# Builds everything and runs every test tier (host, model, target, system). Arguments go to ctest
# (for example -R system). ctest prints one line per test and the output of those that fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
jobs=${MULCON_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
printf 'test: running the tests with %s jobs\n' "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" "$@"
