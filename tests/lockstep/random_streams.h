// Our core and the reference side by side on seeded random code: flash filled with random
// encodings, each stream starting from random registers, flags, stacks and RAM, compared after
// every instruction until it faults, calls, sleeps, returns from an exception or diverges.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cpu_core.h"
#include "instruction_generator.h"
#include "unicorn_reference.h"

namespace mulcon::lockstep {

// One instruction both cores ran from the same state.
struct StepCase {
    Encoding encoding;
    sim::CpuCore::State before;
    sim::CoreEvent ourEvent;
    sim::CoreFault ourFault;
    uint32_t ourExcReturn; // for an ExceptionReturn
    sim::CpuCore::State ours;
    RefStep theirStep;
    sim::CpuCore::State theirs;
    std::string difference; // what disagrees, as state_compare says it
};

// A disagreement the manual decides in our core's favour.
struct KnownDeviation {
    const char* name;
    const char* rule; // what the ARMv6-M manual says, which our core does
    bool (*applies)(const StepCase&);
};

struct StreamReport {
    uint64_t instructions = 0; // compared one by one
    uint64_t streams = 0;
    std::map<std::string, uint64_t> endings;    // how streams ended: "fault Unaligned", "SVC", ...
    std::map<std::string, uint64_t> deviations; // known deviations met, by name
    uint64_t mismatches = 0;
    std::vector<std::string> firstMismatches; // described
};

class RandomStreams {
  public:
    RandomStreams(uint64_t seed, std::span<const KnownDeviation> known);
    StreamReport run(uint64_t instructions);

  private:
    void fillFlash();
    void startStream();
    // False when the stream ends here.
    bool stepBoth(StreamReport& report);
    Encoding encodingAt(uint32_t pc) const;
    std::string judge(const StepCase& c) const;
    void record(StreamReport& report, const StepCase& c);

    InstructionGenerator random_;
    std::span<const KnownDeviation> known_;
    std::unique_ptr<UnicornReference> reference_;
    std::vector<uint8_t> flash_ = std::vector<uint8_t>(UnicornReference::kFlashSize);
    std::vector<uint8_t> ram_ = std::vector<uint8_t>(UnicornReference::kRamSize);
    sim::CpuCore core_;
};

} // namespace mulcon::lockstep
