// The host build's end of the device access seam: the firmware's register primitives reach the
// bus of the device installed here. Each access costs a few core cycles; a poll that reads the same
// value again fast-forwards to the next event, and a poll that nothing can ever satisfy is reported
// instead of hanging the test.
#pragma once

#include <stdexcept>
#include <string>

#include "bus.h"
#include "device.h"

namespace mulcon::model {

struct HostBusFault : std::runtime_error {
    HostBusFault(const BusFault& f, const std::string& what) : std::runtime_error(what), fault(f) {}
    BusFault fault;
};

// The firmware waits for something that will never happen (a flag no event will set, input that
// was never queued).
struct HostStall : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class HostDeviceScope {
  public:
    static constexpr Cycles kCyclesPerAccess = 4;

    explicit HostDeviceScope(Device& device);
    ~HostDeviceScope();
    HostDeviceScope(const HostDeviceScope&) = delete;
    HostDeviceScope& operator=(const HostDeviceScope&) = delete;

  private:
    Device* previous_;
};

} // namespace mulcon::model
