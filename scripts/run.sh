#!/usr/bin/env bash
# Builds the firmware and runs it in the simulator with the console on this terminal.
# Extra arguments go to mulcon-sim (for example --stats, --trace, --serial pty).
# The build's progress, errors and memory table go to stderr, so stdout is the console alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" --target firmware mulcon-sim memory_table >&2
exec "$root/build/sim/mulcon-sim" "$@" "$root/build/firmware/mulcon.elf"
