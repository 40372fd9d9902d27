#include "host_access.h"

#include <cstdio>

namespace mulcon::model {
namespace {

struct HostState {
    Device* device = nullptr;
    uint32_t lastAddress = 0;
    uint32_t lastValue = 0;
    bool lastWasRead = false;
    uint64_t repeats = 0;
};
HostState g_host;

constexpr uint64_t kStallRepeats = 1000000;

Device& device()
{
    if (g_host.device == nullptr) {
        throw std::logic_error("register access from the host build without a HostDeviceScope");
    }
    return *g_host.device;
}

[[noreturn]] void raise(const BusFault& fault)
{
    char text[128];
    std::snprintf(text, sizeof text, "bus fault: %s %s at 0x%08X", fault.write ? "write" : "read",
                  faultName(fault.kind), fault.address);
    throw HostBusFault(fault, text);
}

// A read that repeats the last one unchanged is a poll: let time run to the next event.
void pace(Device& d, uint32_t address, uint32_t value)
{
    const bool repeat = g_host.lastWasRead && g_host.lastAddress == address && g_host.lastValue == value;
    g_host.lastWasRead = true;
    g_host.lastAddress = address;
    g_host.lastValue = value;
    if (!repeat) {
        g_host.repeats = 0;
        return;
    }
    if (++g_host.repeats > kStallRepeats) {
        char text[96];
        std::snprintf(text, sizeof text, "firmware polls 0x%08X forever (value 0x%08X stays)", address, value);
        throw HostStall(text);
    }
    if (d.timeline().hasPendingEvents()) {
        d.timeline().advanceTo(d.timeline().nextEventTime());
    }
}

} // namespace

HostDeviceScope::HostDeviceScope(Device& device) : previous_(g_host.device)
{
    g_host = HostState{};
    g_host.device = &device;
}

HostDeviceScope::~HostDeviceScope()
{
    g_host = HostState{};
    g_host.device = previous_;
}

} // namespace mulcon::model

using mulcon::model::g_host;

extern "C" uint32_t mulcon_host_read(uint32_t address, uint32_t width)
{
    auto& d = mulcon::model::device();
    d.timeline().advanceBy(mulcon::model::HostDeviceScope::kCyclesPerAccess);
    const auto result = d.bus().read(address, width);
    if (result.fault) {
        mulcon::model::raise(*result.fault);
    }
    mulcon::model::pace(d, address, result.value);
    return result.value;
}

extern "C" void mulcon_host_write(uint32_t address, uint32_t width, uint32_t value)
{
    auto& d = mulcon::model::device();
    d.timeline().advanceBy(mulcon::model::HostDeviceScope::kCyclesPerAccess);
    g_host.lastWasRead = false;
    const auto result = d.bus().write(address, width, value);
    if (result.fault) {
        mulcon::model::raise(*result.fault);
    }
}

extern "C" void mulcon_host_set_primask(uint32_t masked)
{
    mulcon::model::device().setPrimask(masked != 0);
}
