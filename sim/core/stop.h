// How a run of the machine ends: the kind of stop, a one-line reason and where the core stands.
#pragma once

#include <cstdint>
#include <string>

namespace mulcon::sim {

enum class StopKind : uint8_t {
    EndOfInput,  // the input is used up and the firmware waits for more
    Halt,        // a loop nothing can leave, a poll nothing can satisfy, or WFI nothing can wake
    Fault,       // such a halt after a fault was taken as HardFault
    Lockup,      // a fault the core could not take
    TimeLimit,   // the cycle limit or the host time limit was reached
    Interrupted, // requestStop()
    Step,        // step() executed its instruction
    Breakpoint,  // about to execute an instruction with a breakpoint
    Watchpoint,  // an instruction accessed a watched address and completed
};

struct Stop {
    StopKind kind;
    std::string reason; // one line
    uint32_t pc = 0;
    uint32_t dataAddress = 0; // for Watchpoint
};

const char* stopKindName(StopKind kind);

} // namespace mulcon::sim
