// The whole firmware image fuzzed in the simulator: booted once to its first prompt and snapshotted;
// each input restores the snapshot and is fed to LPUART0 until it is used up and the firmware waits
// again, or a cycle budget ends. The firmware's taken branches and exceptions, hashed, count into
// the fuzzer's coverage counters, so the fuzzer explores the firmware's code, not the simulator's.
//
// An input's first byte chooses the delivery (bit 0 clear: each byte when the firmware waits for
// it; set: back to back at the line rate, so overruns happen); the rest is the console input.
//
// On demand, the machine at the moment the firmware asks for byte k depends only on bytes [0, k):
// snapshots taken there, inside the serial port's read, go on exactly as the run that was there
// when byte k is queued at once after the restore. The harness keeps such snapshots where the
// firmware waits after a line's end, with the output and the edge counts up to there: of each
// prefix a run met first, for the runs after it while they are prefixes of their input (libFuzzer
// mostly mutates the input it ran last), and of a prefix a run meets the second time (a bounded
// cache, least recently used out first: 64 MB by default, about 9,000 prefixes of 7 KB; and a 2 MB
// table of the prefixes met).
// It runs an input from the longest line prefix it has: the verdict, the output, the cycles and
// the counters are those of the whole run, and of a run from reset with the input queued.
//
// The oracles, each a finding with a one-line verdict: a fault, lockup or halt (DefaultISR, _exit);
// the budget used up without the firmware waiting for input again (a hang); a change to RAM that
// only a stray write or a stack past the free RAM can make (the heap and the linker's stack
// reservation, which nothing uses, and the RAM vector table after bring-up); a guest error (a bus
// access the chip would not take as the firmware means it); console output that departs from the
// dialogue or a product that disagrees with the values echoed before it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "machine.h"

namespace mulcon::fuzz {

class ImageFuzzer {
  public:
    // The cycle budget, from the most a legitimate input makes the firmware do (one character
    // takes 24,960 cycles on the line): one byte can complete the line of b, whose answer up to
    // the next prompt is at most 3.3 M cycles; lines of two bytes ("1\n" again and again) give the
    // most output per byte, 0.78 M cycles.
    static constexpr uint64_t kBaseBudget = 5'000'000;    // cycles for any input
    static constexpr uint64_t kBudgetPerByte = 1'000'000; // and for each of its bytes

    // The longest input the fuzzer makes (libFuzzer's -max_len in scripts/fuzz.sh and the smoke
    // test): the mode byte and six lines of the console's longest, 20 characters and a line end,
    // one more character for a line the console splits. Longer inputs reach no more of the
    // firmware: each line is read on its own, and a line-rate input overruns from its second line
    // on; they only make every execution slower.
    static constexpr size_t kMaxInputBytes = 128;

    static constexpr size_t kDefaultCacheBytes = size_t{64} << 20; // the line prefix cache's bound

    // The edge counters the fuzz target gives libFuzzer, which scans and clears them all at each
    // run: each edge seen gets the next one, so only as many are needed as the image has edges.
    // The calculator reaches about 550 from the console; all its code has fewer than 2,000 (about
    // 800 branches, 145 calls and their returns, the exceptions).
    static constexpr size_t kEdgeCounters = 4096;

    // Boots `imagePath` to its first prompt. `counters` (at most 65536, else std::invalid_argument)
    // holds the edge counts of the last run, each edge in a counter of its own, the same from the
    // first run that met it on (edges beyond the counters share the last); empty: the edges are not
    // observed. `cacheBytes` bounds the memory of the line prefix snapshots (0: every input runs
    // whole). Throws std::runtime_error when the image does not get there.
    ImageFuzzer(const std::string& imagePath, std::span<uint8_t> counters, size_t cacheBytes = kDefaultCacheBytes);
    ~ImageFuzzer();
    ImageFuzzer(const ImageFuzzer&) = delete;
    ImageFuzzer& operator=(const ImageFuzzer&) = delete;

    // Empty when the run of `input` passed every oracle; otherwise the finding.
    std::string run(std::span<const uint8_t> input);

    // The cycle budget of an input of `size` bytes (the mode byte included).
    static uint64_t budget(size_t size) { return kBaseBudget + kBudgetPerByte * size; }
    // The cycles of the boot to the first prompt: a replay from reset adds them to the budget.
    uint64_t bootCycles() const { return bootCycles_; }
    // Of the last run: the console output from the boot on, and the cycles from the first prompt.
    const std::string& output() const;
    uint64_t lastCycles() const { return lastCycles_; }
    // Distinct firmware edges (branch source and target, exceptions taken) seen so far.
    uint64_t edges() const;
    // The deepest stack any run reached, in bytes below the initial SP.
    uint32_t deepestStack() const { return deepestStack_; }

    // What the runs so far cost: the simulated work, and the host time of each part of a run.
    struct Figures {
        uint64_t runs = 0;
        uint64_t repeats = 0;      // runs of the input of the run before, which passed, answered from it
        uint64_t hits = 0;         // runs that went on from a cached line prefix
        uint64_t reusedBytes = 0;  // ... input bytes of those prefixes
        uint64_t snapshots = 0;    // line prefixes cached
        size_t cachedBytes = 0;    // the cache's memory now
        size_t cacheEntries = 0;   // ... and its line prefixes
        size_t snapshotBytes = 0;  // the memory of one machine snapshot, its heap included
        uint64_t cycles = 0;       // simulated core cycles (from the restored point on)
        uint64_t instructions = 0; // guest instructions, the skipped rounds of waiting loops included
        uint64_t maxCycles = 0;    // of the longest run, from the first prompt
        double maxBudgetShare = 0; // the most of its budget a run used
        std::chrono::nanoseconds restore{}, simulation{}, oracles{};
    };
    const Figures& figures() const { return figures_; }

  private:
    class InputPort;
    class EdgeCounter;
    class PrefixCache;
    struct Region {
        uint32_t address;
        std::vector<uint8_t> bytes; // as at the snapshot
        const char* what;
    };

    // `dialogue`: the console output from the boot on.
    std::string judge(const sim::Stop& stop, const std::string& dialogue, size_t size) const;
    std::string checkMemory() const;
    // The port asks for byte `consumed` of the console input: a line prefix may be cached.
    void atInputWait(std::span<const uint8_t> console, size_t consumed);

    std::unique_ptr<sim::Machine> machine_;
    std::unique_ptr<InputPort> port_;
    std::unique_ptr<sim::Machine::Snapshot> snapshot_;
    uint64_t snapshotInstructions_ = 0; // the guest instructions executed up to the snapshot
    Figures figures_;
    std::unique_ptr<EdgeCounter> edgeCounter_;
    std::unique_ptr<PrefixCache> cache_;
    uint64_t cycleLimit_ = 0; // of the run going on
    size_t cachedUpTo_ = 0;   // ... the longest of its line prefixes cached as it started (short of it all)
    std::string guestError_;  // ... and its first guest error
    uint64_t lastCycles_ = 0;
    std::vector<uint8_t> lastInput_; // of the last run that ran, and whether it passed
    bool lastPassed_ = false;
    std::string bootOutput_;
    uint64_t bootCycles_ = 0;
    std::vector<Region> untouched_;
    uint32_t deepestStack_ = 0;
};

} // namespace mulcon::fuzz
