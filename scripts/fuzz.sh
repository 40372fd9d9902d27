#!/usr/bin/env bash
# Fuzzes the whole firmware image in the simulator on every core for SECONDS (default 600), with a
# corpus kept in build/fuzz/image_corpus (seeded from tests/fuzz/image_corpus), then prints
# libFuzzer's final statistics of each job and the firmware edges the whole corpus reaches. Inputs
# are at most 128 bytes (ImageFuzzer::kMaxInputBytes says why); longer ones in the corpus, of an
# earlier bound, are cut to that as libFuzzer loads them, and replayed whole for the edges.
# Findings land in build/fuzz/ as crash-* files; replay one with
#   build/tests/fuzz/bin/image_fuzz FILE          (the verdict)
#   build/sim/mulcon-sim --input FILE --max-cycles N build/firmware/mulcon.elf   (the run itself)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
"$root/scripts/build.sh" --target image_fuzz >/dev/null
fuzzer="$root/build/tests/fuzz/bin/image_fuzz"
work="$root/build/fuzz"
corpus="$work/image_corpus"
mkdir -p "$corpus"
cp -n "$root"/tests/fuzz/image_corpus/* "$corpus"/
cores=${MULCON_FUZZ_JOBS:-$(nproc)} # on a shared machine, fewer
echo "fuzzing $seconds s on $cores cores; logs in $work/fuzz-*.log"
cd "$work"
rm -f fuzz-*.log
"$fuzzer" -jobs="$cores" -workers="$cores" -max_total_time="$seconds" -max_len=128 -print_final_stats=1 \
    -dict="$root/tests/fuzz/image.dict" -artifact_prefix="$work/" "$corpus" >/dev/null 2>&1 || true
for log in fuzz-*.log; do
    echo "== $log"
    grep -E '^stat::|mulcon-fuzz: (end|finding)|^==.*ERROR|deadly signal' "$log" || true
done
echo "== the whole corpus ($(ls "$corpus" | wc -l) inputs)"
"$fuzzer" -runs=0 "$corpus" 2>&1 | grep -E 'mulcon-fuzz: end' || true
ls "$work"/crash-* "$work"/timeout-* "$work"/oom-* 2>/dev/null && exit 1
exit 0
