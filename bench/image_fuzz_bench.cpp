// Speed of the image fuzz target's harness on one core, without libFuzzer and its sanitizers: the
// seed corpus run again and again, then inputs made from it by random byte changes, then the seed
// corpus without the edge observer, for SECONDS in all (default 10). Prints executions per second,
// the simulated cycles and guest instructions of an execution, the host time of its parts (restore,
// simulation, oracles, and the bench's own input making), the firmware edges reached, the longest
// run, the deepest stack, the findings (none expected) and the peak resident memory, so a long run
// shows whether memory grows.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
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

template <class Next> Pass measure(mulcon::fuzz::ImageFuzzer& fuzzer, double seconds, Next next)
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
    const Figures& after = fuzzer.figures();
    pass.figures = Figures{after.runs - before.runs,
                           after.cycles - before.cycles,
                           after.instructions - before.instructions,
                           after.skipped - before.skipped,
                           after.maxCycles,
                           after.maxBudgetShare,
                           after.restore - before.restore,
                           after.simulation - before.simulation,
                           after.oracles - before.oracles};
    return pass;
}

void print(const char* what, const Pass& pass)
{
    const Figures& f = pass.figures;
    const double runs = static_cast<double>(std::max<uint64_t>(f.runs, 1));
    const auto us = [&](std::chrono::nanoseconds t) { return static_cast<double>(t.count()) / 1e3 / runs; };
    const double harness = us(f.restore) + us(f.simulation) + us(f.oracles);
    const double total = pass.seconds * 1e6 / runs;
    std::printf("%-28s %9.0f executions/s (%llu in %.1f s), %llu findings\n", what,
                static_cast<double>(pass.runs) / pass.seconds, static_cast<unsigned long long>(pass.runs), pass.seconds,
                static_cast<unsigned long long>(pass.findings));
    if (f.skipped != 0) { // only the edge observer is told of the skipped rounds
        std::printf("  per execution               %.0f cycles, %.0f guest instructions executed (%.0f skipped)\n",
                    static_cast<double>(f.cycles) / runs, static_cast<double>(f.instructions - f.skipped) / runs,
                    static_cast<double>(f.skipped) / runs);
    }
    std::printf("  host time per execution     %.1f us: restore %.1f, simulation %.1f, oracles %.1f, input %.1f\n",
                total, us(f.restore), us(f.simulation), us(f.oracles), total - harness);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    std::vector<uint8_t> counters(1u << 16);
    mulcon::fuzz::ImageFuzzer fuzzer(MULCON_IMAGE_PATH, counters);
    const std::vector<Bytes> corpus = seeds();
    size_t next = 0;
    print("seed corpus, one core", measure(fuzzer, seconds * 3 / 8, [&] { return corpus[next++ % corpus.size()]; }));
    std::mt19937 rng(1);
    print("mutated seeds, one core",
          measure(fuzzer, seconds * 3 / 8, [&] { return mutate(corpus[rng() % corpus.size()], rng); }));
    mulcon::fuzz::ImageFuzzer unobserved(MULCON_IMAGE_PATH, {});
    next = 0;
    print("seed corpus, no edge observer",
          measure(unobserved, seconds / 4, [&] { return corpus[next++ % corpus.size()]; }));
    std::printf("firmware edges reached       %llu\n", static_cast<unsigned long long>(fuzzer.edges()));
    std::printf("longest run                  %llu cycles; at most %.0f %% of its cycle budget used\n",
                static_cast<unsigned long long>(fuzzer.figures().maxCycles), fuzzer.figures().maxBudgetShare * 100);
    std::printf("deepest stack                %u bytes below the initial SP\n", fuzzer.deepestStack());
    std::printf("peak resident memory         %ld KB\n", peakRssKb());
    return 0;
}
