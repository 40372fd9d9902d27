#!/usr/bin/env bash
# The firmware's coverage by every test tier, as one HTML report in build/coverage/index.html:
# the target and system tiers run their images in the simulator with MULCON_COVERAGE_DIR set, so
# every run writes an lcov tracefile from the image's line table; the host tier runs the same
# firmware sources compiled for the host with gcov instrumentation (build/coverage-data/host, a
# build of the host tests only). The tracefiles are merged with lcov, rendered with genhtml, and
# the line and function percentages of each firmware module are printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data=$root/build/coverage-data
report=$root/build/coverage
jobs=${MULCON_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
lcov_options=(--quiet --rc lcov_branch_coverage=1)
step() { printf 'coverage: %s\n' "$*"; }

"$root/scripts/build.sh"
rm -rf "$data/runs" "$report"
mkdir -p "$data/runs" "$report"

step "target and system tiers in the simulator"
MULCON_COVERAGE_DIR="$data/runs" ctest --test-dir "$root/build" -R '^(target|system)\.' -j "$jobs" \
  --output-on-failure >"$data/simulator-tests.log" || { cat "$data/simulator-tests.log"; exit 1; }
# A tracefile may name a file several times; lcov adds the counts up.
find "$data/runs" -name '*.info' -exec cat {} + >"$data/simulator-all.info"
lcov "${lcov_options[@]}" --extract "$data/simulator-all.info" "$root/firmware/*" -o "$data/simulator.info"

step "host tier with gcov"
cmake -S "$root" -B "$data/host" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
host_tests=$(cd "$root/tests/host" && ls ./*_test.cpp | sed 's|^\./||; s|\.cpp$||')
# shellcheck disable=SC2086 # one target per word
cmake --build "$data/host" -j "$jobs" --target $host_tests
find "$data/host" -name '*.gcda' -delete
ctest --test-dir "$data/host" -R '^host\.' -j "$jobs" --output-on-failure >"$data/host-tests.log" \
  || { cat "$data/host-tests.log"; exit 1; }
# (Debian's geninfo warns of its own redefined subroutines; that says nothing about the data.)
lcov "${lcov_options[@]}" --capture --directory "$data/host" -o "$data/host-all.info" 2> >(grep -v ' redefined at ' >&2)
lcov "${lcov_options[@]}" --extract "$data/host-all.info" "$root/firmware/*" -o "$data/host.info"

step "merging and rendering build/coverage/index.html"
lcov "${lcov_options[@]}" -a "$data/simulator.info" -a "$data/host.info" -o "$data/firmware.info"
genhtml "${lcov_options[@]}" --branch-coverage --demangle-cpp --prefix "$root/firmware" \
  --title "mulcon firmware: host, target and system tiers" -o "$report" "$data/firmware.info"

# Per module (a source and its header): lines and functions hit of those found.
awk -v root="$root/firmware/" '
  function pct(hit, found) { return found ? sprintf("%5.1f %%", 100 * hit / found) : "    -  " }
  function row(name, h, l, fh, f) { return sprintf("%-56s %s %4d/%-4d  %s %3d/%-3d", name, pct(h, l), h, l, pct(fh, f), fh, f) }
  /^SF:/ { file = substr($0, 4); sub(root, "", file); sub(/\.(cpp|h)$/, "", file); seen[file] = 1 }
  /^LF:/ { lf[file] += substr($0, 4) } /^LH:/ { lh[file] += substr($0, 4) }
  /^FNF:/ { ff[file] += substr($0, 5) } /^FNH:/ { fh[file] += substr($0, 5) }
  END {
    for (m in seen) { print row(m, lh[m], lf[m], fh[m], ff[m]) | "sort"; tl += lf[m]; th += lh[m]; tf += ff[m]; tfh += fh[m] }
    close("sort")
    print row("all firmware", th, tl, tfh, tf)
  }' "$data/firmware.info" | { printf '%-56s %16s  %14s\n' "firmware module" "lines" "functions"; cat; }
step "open build/coverage/index.html in a browser"
