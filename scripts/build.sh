#!/usr/bin/env bash
# Configures and builds everything: the firmware image (build/firmware/mulcon.elf), the simulator
# (build/sim/mulcon-sim), the host tests and the benchmarks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j "$jobs" "$@"
