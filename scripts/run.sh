#!/usr/bin/env bash
# Builds the firmware and runs it in the simulator with the console on this terminal.
# Extra arguments go to mulcon-sim (for example --stats, --trace, --serial pty).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" --target firmware mulcon-sim >/dev/null
exec "$root/build/sim/mulcon-sim" "$@" "$root/build/firmware/mulcon.elf"
