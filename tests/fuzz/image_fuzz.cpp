// libFuzzer's entry to the whole firmware image in the simulator (image_fuzzer.h says what an input
// is and which oracles judge it). The firmware's edges count into libFuzzer's extra counters, one
// each (ImageFuzzer::kEdgeCounters says how many). A finding aborts with its verdict and the
// mulcon-sim command that replays the saved input; every minute, and at the end, one line tells the
// firmware edges reached and the deepest stack.
//
// MULCON_FUZZ_IMAGE overrides the image built with the target; MULCON_FUZZ_CACHE_MB the memory of
// the line prefix cache (0: every input runs whole).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "image_fuzzer.h"

extern "C" {
// libFuzzer takes every byte of this section as coverage of the input that ran.
__attribute__((section("__libfuzzer_extra_counters")))
uint8_t g_firmwareEdges[mulcon::fuzz::ImageFuzzer::kEdgeCounters];
}

namespace {

using Clock = std::chrono::steady_clock;

mulcon::fuzz::ImageFuzzer* g_fuzzer = nullptr;
const char* g_image = MULCON_IMAGE_PATH;
Clock::time_point g_started;
Clock::time_point g_lastReport;
uint64_t g_runs = 0;

// The host time of the harness's parts against the whole: the rest is libFuzzer's own work.
void report(const char* when)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - g_started).count();
    const mulcon::fuzz::ImageFuzzer::Figures& f = g_fuzzer->figures();
    const auto perRun = [&f](uint64_t total) {
        return f.runs != 0 ? static_cast<double>(total) / static_cast<double>(f.runs) : 0.0;
    };
    const auto share = [seconds](std::chrono::nanoseconds part) {
        return seconds > 0 ? std::chrono::duration<double>(part).count() / seconds * 100 : 0.0;
    };
    std::fprintf(stderr,
                 "mulcon-fuzz: %s: %llu firmware edges after %.0f s and %llu runs, deepest stack %u bytes; "
                 "time in restore %.1f %%, simulation %.1f %%, oracles %.1f %%, the rest libFuzzer's; "
                 "%.1f %% of runs from a cached line prefix, %.1f %% the run before again, %zu prefixes in %.1f MB; "
                 "per run %.2f M simulated cycles and %.2f snapshots\n",
                 when, static_cast<unsigned long long>(g_fuzzer->edges()), seconds,
                 static_cast<unsigned long long>(g_runs), g_fuzzer->deepestStack(), share(f.restore),
                 share(f.simulation), share(f.oracles), perRun(f.hits) * 100, perRun(f.repeats) * 100, f.cacheEntries,
                 static_cast<double>(f.cachedBytes) / 1e6, perRun(f.cycles) / 1e6, perRun(f.snapshots));
    if (g_fuzzer->edges() > sizeof g_firmwareEdges) {
        std::fprintf(stderr, "mulcon-fuzz: more firmware edges than the %zu counters: the rest share the last\n",
                     sizeof g_firmwareEdges);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* image = std::getenv("MULCON_FUZZ_IMAGE")) {
        g_image = image;
    }
    size_t cacheBytes = mulcon::fuzz::ImageFuzzer::kDefaultCacheBytes;
    if (const char* megabytes = std::getenv("MULCON_FUZZ_CACHE_MB")) {
        cacheBytes = static_cast<size_t>(std::strtoull(megabytes, nullptr, 10)) << 20;
    }
    try {
        g_fuzzer = new mulcon::fuzz::ImageFuzzer(g_image, g_firmwareEdges, cacheBytes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mulcon-fuzz: %s\n", error.what());
        std::exit(1);
    }
    g_started = g_lastReport = Clock::now();
    std::atexit([] { report("end"); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string finding = g_fuzzer->run({data, size});
    ++g_runs;
    if (!finding.empty()) {
        std::fprintf(stderr,
                     "mulcon-fuzz: finding: %s\n"
                     "mulcon-fuzz: replay: mulcon-sim --input INPUT --max-cycles %llu %s\n",
                     finding.c_str(),
                     static_cast<unsigned long long>(g_fuzzer->bootCycles() + mulcon::fuzz::ImageFuzzer::budget(size)),
                     g_image);
        std::abort();
    }
    if (Clock::now() - g_lastReport >= std::chrono::minutes(1)) {
        g_lastReport = Clock::now();
        report("progress");
    }
    return 0;
}
