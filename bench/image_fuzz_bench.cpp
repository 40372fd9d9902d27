// Speed of the image fuzz target's harness on one core, without libFuzzer and its sanitizers: the
// seed corpus run again and again, then inputs made from it by random byte changes, for SECONDS
// (default 10). Prints executions per second, the firmware edges reached, the deepest stack, the
// findings (none expected) and the peak resident memory, so a long run shows whether memory grows.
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

struct Pass {
    uint64_t runs = 0;
    uint64_t findings = 0;
    double seconds = 0.0;
};

template <class Next> Pass measure(mulcon::fuzz::ImageFuzzer& fuzzer, double seconds, Next next)
{
    Pass pass;
    const auto start = Clock::now();
    while ((pass.seconds = std::chrono::duration<double>(Clock::now() - start).count()) < seconds) {
        const Bytes input = next();
        const std::string finding = fuzzer.run(input);
        if (!finding.empty() && pass.findings++ == 0) {
            std::cout << "finding: " << finding << "\n";
        }
        ++pass.runs;
    }
    return pass;
}

void print(const char* what, const Pass& pass)
{
    std::printf("%-28s %9.0f executions/s (%llu in %.1f s), %llu findings\n", what,
                static_cast<double>(pass.runs) / pass.seconds, static_cast<unsigned long long>(pass.runs), pass.seconds,
                static_cast<unsigned long long>(pass.findings));
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    std::vector<uint8_t> counters(1u << 16);
    mulcon::fuzz::ImageFuzzer fuzzer(MULCON_IMAGE_PATH, counters);
    const std::vector<Bytes> corpus = seeds();
    size_t next = 0;
    print("seed corpus, one core", measure(fuzzer, seconds / 2, [&] { return corpus[next++ % corpus.size()]; }));
    std::mt19937 rng(1);
    print("mutated seeds, one core",
          measure(fuzzer, seconds / 2, [&] { return mutate(corpus[rng() % corpus.size()], rng); }));
    std::printf("firmware edges reached       %llu\n", static_cast<unsigned long long>(fuzzer.edges()));
    std::printf("deepest stack                %u bytes below the initial SP\n", fuzzer.deepestStack());
    std::printf("peak resident memory         %ld KB\n", peakRssKb());
    return 0;
}
