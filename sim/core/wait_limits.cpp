#include "wait_limits.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace mulcon::sim {
namespace {

// poll's timeout until `deadline`, rounded up so that a wait never ends before it.
int millisecondsUntil(const std::optional<std::chrono::steady_clock::time_point>& deadline)
{
    if (!deadline) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, std::numeric_limits<int>::max()));
}

} // namespace

WaitEnd waitFor(int fd, short events, const WaitLimits& limits)
{
    pollfd fds[2] = {{fd, events, 0}, {limits.cancel, POLLIN, 0}};
    // A descriptor that is ready counts even once the deadline has passed: the last output of a run
    // that ended by its time limit still goes out.
    while (true) {
        const int ready = ::poll(fds, limits.cancel >= 0 ? 2 : 1, millisecondsUntil(limits.deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                return WaitEnd::Cancelled; // the simulator's handlers do not restart calls
            }
            return WaitEnd::Ready; // the call on `fd` that follows reports what is wrong
        }
        if (limits.cancel >= 0 && (fds[1].revents & POLLIN) != 0) {
            return WaitEnd::Cancelled;
        }
        if (fds[0].revents != 0) {
            return WaitEnd::Ready;
        }
        if (limits.deadline && std::chrono::steady_clock::now() >= *limits.deadline) {
            return WaitEnd::TimedOut;
        }
    }
}

bool cancelled(const WaitLimits& limits)
{
    pollfd fd{limits.cancel, POLLIN, 0};
    return limits.cancel >= 0 && ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0;
}

} // namespace mulcon::sim
