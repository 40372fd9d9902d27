#!/usr/bin/env bash
# Configures and builds everything: the firmware image (build/firmware/mulcon.elf), the simulator
# (build/sim/mulcon-sim), the host tests and the benchmarks. Arguments go to `cmake --build` (for
# example --target mulcon-sim). One line per step; ninja shows each build step on one line (one
# changing line on a terminal) and a failing step's compiler messages in full. Once the firmware
# has linked, its memory table follows. MULCON_JOBS sets the parallel jobs (default: the cores, at
# most 8).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
step() { printf 'build: %s\n' "$*"; }

step "checking the Debian packages (scripts/setup.sh)"
"$root/scripts/setup.sh"
step "configuring build/ (CMake, Ninja)"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
jobs=${MULCON_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
step "building with $jobs jobs"
if ! cmake --build "$root/build" -j "$jobs" "$@"; then
  step "FAILED: the compiler's messages are above"
  exit 1
fi
