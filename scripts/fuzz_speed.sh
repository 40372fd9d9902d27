#!/usr/bin/env bash
# Executions per second of the image fuzz target on one core: RUNS runs (default 3) of SECONDS
# (default 60) each, every one from a fresh copy of the seed corpus with libFuzzer's seed 1 and the
# flags of scripts/fuzz.sh, pinned to CORE (default 0). With OTHER (another build of the target,
# e.g. main's) each run has a twin of OTHER at the same time on OTHER_CORE, so that both see the
# same load of a shared machine; the two swap cores every run, since cores of a shared machine differ
# by several percent. Prints each run's stat::average_exec_per_sec, firmware edges and
# features, then the mean of each binary.
#   scripts/fuzz_speed.sh [--runs N] [--seconds S] [--core C] [--other BINARY --other-core C2] [BINARY]
# BINARY defaults to build/tests/fuzz/bin/image_fuzz (built first when it is the default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=3 seconds=60 core=0 other="" otherCore=1 binary=""
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --core) core=$2; shift 2 ;;
    --other) other=$(readlink -f "$2"); shift 2 ;;
    --other-core) otherCore=$2; shift 2 ;;
    -*) echo "usage: $0 [--runs N] [--seconds S] [--core C] [--other BINARY --other-core C2] [BINARY]" >&2; exit 2 ;;
    *) binary=$(readlink -f "$1"); shift ;;
    esac
done
if [ -z "$binary" ]; then
    "$root/scripts/build.sh" --target image_fuzz >/dev/null
    binary="$root/build/tests/fuzz/bin/image_fuzz"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run of $1 on core $2 into directory $3; its figures on one line.
run() {
    mkdir -p "$3"
    cp -r "$root/tests/fuzz/image_corpus" "$3/corpus"
    taskset -c "$2" "$1" -seed=1 -max_total_time="$seconds" -max_len=128 -print_final_stats=1 \
        -dict="$root/tests/fuzz/image.dict" -artifact_prefix="$3/" "$3/corpus" >"$3/log" 2>&1 || true
    local rate edges ft
    rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$3/log")
    edges=$(sed -n 's/.*mulcon-fuzz: end: \([0-9]*\) firmware edges.*/\1/p' "$3/log")
    ft=$(sed -n 's/.*DONE .* ft: \([0-9]*\) .*/\1/p' "$3/log")
    echo "${rate:-0} exec/s, ${edges:-?} firmware edges, ft ${ft:-?}: $1"
}

for i in $(seq 1 "$runs"); do
    mine=$core theirs=$otherCore
    if [ -n "$other" ] && [ $((i % 2)) = 0 ]; then
        mine=$otherCore theirs=$core
    fi
    run "$binary" "$mine" "$work/$i-a" >"$work/$i-a.line" &
    if [ -n "$other" ]; then
        run "$other" "$theirs" "$work/$i-b" >"$work/$i-b.line" &
    fi
    wait
    cat "$work/$i-a.line"
    [ -z "$other" ] || cat "$work/$i-b.line"
done
mean() { cat "$work"/*-"$1".line | awk '{s += $1; n++} END {printf "%.0f", n ? s / n : 0}'; }
echo "mean of $runs runs: $(mean a) exec/s: $binary"
[ -z "$other" ] || echo "mean of $runs runs: $(mean b) exec/s: $other"
