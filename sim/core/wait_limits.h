// What ends a wait for a far end (a terminal program on the pty, a TCP client, a debugger) besides
// its coming: the host time limit of the run, and a cancel descriptor that becomes readable for good
// when the run is to end (the simulator's signal handlers write it). The same descriptor ends a
// write blocked on a far end that has stopped reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace mulcon::sim {

struct WaitLimits {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    int cancel = -1; // none
};

enum class WaitEnd : uint8_t {
    Ready,     // the descriptor waited for is ready
    TimedOut,  // the deadline passed
    Cancelled, // the cancel descriptor became readable, or a signal interrupted the wait
};

// Waits until `fd` has one of `events` (poll's POLLIN, POLLOUT, ...).
WaitEnd waitFor(int fd, short events, const WaitLimits& limits);

// Whether the cancel descriptor has become readable.
bool cancelled(const WaitLimits& limits);

// Thrown when opening a port or serving a debugger ended before the far end came.
struct WaitEnded : std::runtime_error {
    WaitEnded(WaitEnd why, const std::string& what) : std::runtime_error(what), why(why) {}
    WaitEnd why;
};

} // namespace mulcon::sim
