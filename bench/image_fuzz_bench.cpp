// Speed of the image fuzz target's harness on one core, without libFuzzer and its sanitizers, with
// the line prefix cache and without: the seed corpus run again and again, inputs made from it by
// random byte changes, and a stream of changes each to the input before (as libFuzzer mutates what
// it has); then the seed corpus without the edge counts; for SECONDS in all (default 14). Prints
// executions per second, the share of runs that went on from a cached line prefix, the cache's
// memory and a machine snapshot's, the simulated cycles and guest instructions of an execution,
// the host time of its parts (restore, simulation, oracles, and the bench's own input making), the
// firmware edges reached, the longest run, the deepest stack, the findings (none expected) and the
// peak resident memory, so a long run shows whether memory grows.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

#include "image_fuzzer.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

std::vector<Bytes> seeds()
{
    std::vector<Bytes> all;
    for (const auto& entry : std::filesystem::directory_iterator(MULCON_IMAGE_CORPUS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

// A seed with a few bytes replaced, inserted or removed, from the console's alphabet mostly.
Bytes mutate(const Bytes& seed, std::mt19937& rng)
{
    static const std::string kAlphabet = "0123456789+-.eE \r\n\t\x08xinfa";
    Bytes input = seed;
    const int changes = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int i = 0; i < changes; ++i) {
        const size_t at = std::uniform_int_distribution<size_t>(1, input.size())(rng);
        const uint8_t byte = std::uniform_int_distribution<int>(0, 3)(rng) == 0
                                 ? static_cast<uint8_t>(rng())
                                 : static_cast<uint8_t>(kAlphabet[rng() % kAlphabet.size()]);
        switch (rng() % 3) {
        case 0:
            input.insert(input.begin() + static_cast<ptrdiff_t>(at), byte);
            break;
        case 1:
            if (at < input.size()) {
                input[at] = byte;
            }
            break;
        default:
            if (at < input.size()) {
                input.erase(input.begin() + static_cast<ptrdiff_t>(at));
            }
        }
    }
    return input;
}

long peakRssKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

using Figures = mulcon::fuzz::ImageFuzzer::Figures;

struct Pass {
    uint64_t runs = 0;
    uint64_t findings = 0;
    double seconds = 0.0;
    Figures figures; // of this pass alone
};

Figures since(const Figures& before, const Figures& after)
{
    Figures f = after;
    f.runs -= before.runs;
    f.repeats -= before.repeats;
    f.hits -= before.hits;
    f.reusedBytes -= before.reusedBytes;
    f.snapshots -= before.snapshots;
    f.cycles -= before.cycles;
    f.instructions -= before.instructions;
    f.restore -= before.restore;
    f.simulation -= before.simulation;
    f.oracles -= before.oracles;
    return f;
}

Pass measure(mulcon::fuzz::ImageFuzzer& fuzzer, double seconds, const std::function<Bytes()>& next)
{
    Pass pass;
    const Figures before = fuzzer.figures();
    const auto start = Clock::now();
    while ((pass.seconds = std::chrono::duration<double>(Clock::now() - start).count()) < seconds) {
        const Bytes input = next();
        const std::string finding = fuzzer.run(input);
        if (!finding.empty() && pass.findings++ == 0) {
            std::cout << "finding: " << finding << "\n";
        }
        ++pass.runs;
    }
    pass.figures = since(before, fuzzer.figures());
    return pass;
}

void print(const std::string& what, const Pass& pass)
{
    const Figures& f = pass.figures;
    const double runs = static_cast<double>(std::max<uint64_t>(f.runs, 1));
    const auto us = [&](std::chrono::nanoseconds t) { return static_cast<double>(t.count()) / 1e3 / runs; };
    const double harness = us(f.restore) + us(f.simulation) + us(f.oracles);
    const double total = pass.seconds * 1e6 / runs;
    std::printf("%-44s %7.0f executions/s (%llu in %.1f s), %llu findings\n", what.c_str(),
                static_cast<double>(pass.runs) / pass.seconds, static_cast<unsigned long long>(pass.runs), pass.seconds,
                static_cast<unsigned long long>(pass.findings));
    std::printf("  simulated per execution     %.0f cycles, %.0f guest instructions (skipped rounds of waiting loops "
                "included)\n",
                static_cast<double>(f.cycles) / runs, static_cast<double>(f.instructions) / runs);
    if (f.cacheEntries != 0) {
        std::printf("  line prefix cache           %.1f %% of runs from a cached prefix (%.1f bytes of it), %.1f %% "
                    "the run before again, %.2f snapshots a run; %zu prefixes in %.1f MB\n",
                    static_cast<double>(f.hits) / runs * 100,
                    static_cast<double>(f.reusedBytes) / static_cast<double>(std::max<uint64_t>(f.hits, 1)),
                    static_cast<double>(f.repeats) / runs * 100, static_cast<double>(f.snapshots) / runs,
                    f.cacheEntries, static_cast<double>(f.cachedBytes) / 1e6);
    }
    std::printf("  host time per execution     %.1f us: restore %.1f, simulation %.1f, oracles %.1f, input %.1f\n",
                total, us(f.restore), us(f.simulation), us(f.oracles), total - harness);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 14.0;
    const double pass = seconds / 7;
    std::vector<uint8_t> counters(mulcon::fuzz::ImageFuzzer::kEdgeCounters);
    const std::vector<Bytes> corpus = seeds();
    const auto seedStream = [&] { return [&, next = size_t{0}]() mutable { return corpus[next++ % corpus.size()]; }; };
    const auto mutatedStream = [&] {
        return [&, rng = std::mt19937(1)]() mutable { return mutate(corpus[rng() % corpus.size()], rng); };
    };
    // Each input a change to the one before, back to a seed now and then.
    const auto chainStream = [&] {
        return [&, rng = std::mt19937(2), last = Bytes()]() mutable {
            last = last.empty() || rng() % 16 == 0 ? corpus[rng() % corpus.size()] : mutate(last, rng);
            if (last.size() > mulcon::fuzz::ImageFuzzer::kMaxInputBytes) {
                last.resize(mulcon::fuzz::ImageFuzzer::kMaxInputBytes);
            }
            return last;
        };
    };
    uint64_t maxCycles = 0;
    double maxBudgetShare = 0;
    uint32_t deepestStack = 0;
    uint64_t edges = 0;
    for (const size_t cacheBytes : {size_t{0}, mulcon::fuzz::ImageFuzzer::kDefaultCacheBytes}) {
        mulcon::fuzz::ImageFuzzer fuzzer(MULCON_IMAGE_PATH, counters, cacheBytes);
        const std::string with = cacheBytes == 0 ? ", no cache" : ", prefix cache";
        print("seed corpus, one core" + with, measure(fuzzer, pass, seedStream()));
        print("mutated seeds, one core" + with, measure(fuzzer, pass, mutatedStream()));
        print("mutations of the input before, one core" + with, measure(fuzzer, pass, chainStream()));
        std::printf("machine snapshot             %zu bytes (object and heap)\n", fuzzer.figures().snapshotBytes);
        std::printf("heap in use                  %.1f MB (the prefix cache counts %.1f MB)\n",
                    static_cast<double>(mallinfo2().uordblks) / 1e6,
                    static_cast<double>(fuzzer.figures().cachedBytes) / 1e6);
        maxCycles = std::max(maxCycles, fuzzer.figures().maxCycles);
        maxBudgetShare = std::max(maxBudgetShare, fuzzer.figures().maxBudgetShare);
        deepestStack = std::max(deepestStack, fuzzer.deepestStack());
        edges = std::max(edges, fuzzer.edges());
    }
    mulcon::fuzz::ImageFuzzer unobserved(MULCON_IMAGE_PATH, {}, 0);
    print("seed corpus, no edge counts, no cache", measure(unobserved, pass, seedStream()));
    std::printf("firmware edges reached       %llu\n", static_cast<unsigned long long>(edges));
    std::printf("longest run                  %llu cycles; at most %.0f %% of its cycle budget used\n",
                static_cast<unsigned long long>(maxCycles), maxBudgetShare * 100);
    std::printf("deepest stack                %u bytes below the initial SP\n", deepestStack);
    std::printf("peak resident memory         %ld KB\n", peakRssKb());
    return 0;
}
