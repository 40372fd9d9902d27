// One whole run of an image with a given input, for tests and benchmarks: what the firmware sent on
// LPUART0, how the run ended and its figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lpuart.h"
#include "machine.h"

namespace mulcon::sim {

// The command line's exit status for each way a run ends; bad options or images give kBadInput.
inline constexpr int kBadInputStatus = 1;
int exitStatus(StopKind kind);

struct RunOptions {
    model::InputTiming inputTiming = model::InputTiming::OnDemand;
    uint64_t maxCycles = 200'000'000; // about 4 s of the chip at 48 MHz
    uint32_t terminalBaud = 19200;
    bool fastForward = true;
    CoreObserver* observer = nullptr;
};

struct RunResult {
    std::string output; // the bytes the firmware transmitted
    StopKind exit = StopKind::Halt;
    int status = 0;
    std::string reason; // the one-line reason the run ended
    size_t inputConsumed = 0;
    MachineStats stats;
    std::vector<std::string> guestErrors;
    std::vector<std::string> notices;
};

// Throws ImageError for an image that cannot be run.
RunResult run(const std::string& imagePath, const std::string& input, const RunOptions& options = {});

} // namespace mulcon::sim
