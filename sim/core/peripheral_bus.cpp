#include "peripheral_bus.h"
#include "compiled_bus_access.h"
#include "hex_text.h"

#include <cstdio>
#include <utility>

namespace mulcon::sim {

// Made here, where read() and write() are defined: compiled code's accesses reach them directly.
CoreBus::CompiledAccess PeripheralBus::compiledAccess() const
{
    return &CpuCore::compiledBusAccessOn<PeripheralBus>;
}

// The system control space answers privileged accesses only.
bool PeripheralBus::refuse(uint32_t address, bool write, std::string& cause)
{
    cause = std::string(write ? "write to " : "read of ") + hex(address) + ": unprivileged access to the system region";
    return false;
}

// What the detector makes of the read: a wait for input or a stall ends the run. True where the
// read looks again at what the last one saw and the firmware waits for nothing that ends the run.
inline bool PeripheralBus::settle(uint32_t pc, uint32_t address, uint32_t value, bool rdrfOnly)
{
    const IdleDetector::Poll poll = idle_.noteRead(pc, address, value);
    if (poll == IdleDetector::Poll::Running) {
        return false;
    }
    const bool input = console_.awaitingInput(rdrfOnly);
    if (input || poll == IdleDetector::Poll::Stall) {
        waiting(input, pc, address);
        return false;
    }
    return true;
}

// The poll's path: the same read as the bus's, straight to the peripheral, after the events `Due`
// ran. Where the read repeats the last look, changes nothing when made again, nothing skips it and
// no event was due, the core repeats it itself up to the next event: the read, the detector and the
// console would each do there exactly what they did here.
template <bool Due>
inline bool PeripheralBus::readPolled(uint32_t address, unsigned bytes, uint32_t pc, uint32_t& value,
                                      std::string& cause)
{
    const RepeatedRead& entry = repeated_[repeatSlot(address)];
    model::Bus& bus = device_.bus();
    if (entry.address != address || entry.bytes != bytes || entry.epoch != bus.routeEpoch()) {
        return readRouted(address, bytes, pc, value, cause, Due);
    }
    value = bus.readAlong(entry.path, address, pc);
    const bool waits = settle(pc, address, value, entry.rdrfOnly);
    if constexpr (Due) {
        limitRun(0);
    } else {
        const uint64_t next = device_.timeline().nextEventTime();
        if (waits && entry.path.repeats && !entry.system && !idle_.skips()) {
            core_.repeatRead(address, bytes, pc, value, next);
        }
        limitRun(next);
    }
    return true;
}

// At the access's own cycle: the events due before it happen first, and one due sooner than the
// run's end after it (or any that made an exception pending) ends the run there.
bool PeripheralBus::read(uint32_t address, unsigned bytes, uint32_t pc, uint32_t& value, std::string& cause)
{
    core_.forgetRepeatedRead(); // a read of another register may change what was promised
    if (address >= kSystemBase && !core_.privileged()) {
        return refuse(address, false, cause);
    }
    if (device_.timeline().nextEventTime() <= core_.cycles()) {
        return readAfterEvents(address, bytes, pc, value, cause);
    }
    clock_.sync();
    return readPolled<false>(address, bytes, pc, value, cause);
}

bool PeripheralBus::readAfterEvents(uint32_t address, unsigned bytes, uint32_t pc, uint32_t& value, std::string& cause)
{
    clock_.sync();
    return readPolled<true>(address, bytes, pc, value, cause);
}

// Any read the bus decodes and routes, after the events `due` ran.
bool PeripheralBus::readRouted(uint32_t address, unsigned bytes, uint32_t pc, uint32_t& value, std::string& cause,
                               bool due)
{
    uint32_t data = 0;
    const model::FaultKind kind = device_.bus().access(address, bytes * 8, false, data, pc);
    if (kind != model::FaultKind::None) {
        cause = faultCause(model::BusFault{kind, address, false});
        return false;
    }
    value = data;
    noteRepeatable(address, bytes);
    settle(pc, address, data, ConsoleBridge::readsRdrfOnly(address));
    limitRun(due ? 0 : device_.timeline().nextEventTime());
    return true;
}

// A read the peripheral answers directly is kept for the next read of its slot.
void PeripheralBus::noteRepeatable(uint32_t address, unsigned bytes)
{
    const model::Bus& bus = device_.bus();
    RepeatedRead& entry = repeated_[repeatSlot(address)];
    if (entry.address == address && entry.bytes == bytes && entry.epoch == bus.routeEpoch()) {
        return; // kept already (the read was routed for an event due)
    }
    const auto path = bus.directPath(address, bytes * 8);
    if (!path) {
        entry.bytes = 0;
        return;
    }
    entry = RepeatedRead{
        address, bytes, bus.routeEpoch(), address >= kSystemBase, ConsoleBridge::readsRdrfOnly(address), *path};
}

// The firmware looks again at what it looked at: a wait for input ends the run to fetch it, a stall
// ends it for good.
void PeripheralBus::waiting(bool input, uint32_t pc, uint32_t address)
{
    if (input) {
        inputWait_ = true;
    } else {
        stall_ = Stall{pc, address};
    }
    limitRun(0);
}

bool PeripheralBus::write(uint32_t address, unsigned bytes, uint32_t value, uint32_t pc, std::string& cause)
{
    if (address >= kSystemBase && !core_.privileged()) {
        return refuse(address, true, cause);
    }
    clock_.sync();
    clock_.account(); // the write may change the core clock
    idle_.forget();
    const uint32_t requests = device_.nvic().pending();
    const model::FaultKind kind = device_.bus().access(address, bytes * 8, true, value, pc);
    if (kind != model::FaultKind::None) {
        cause = faultCause(model::BusFault{kind, address, true});
        return false;
    }
    // Priorities, pending bits or the vector table (the system region), or a peripheral's interrupt
    // request may have changed: what is pending is looked at again after this instruction.
    const bool changed = address >= kSystemBase || device_.nvic().pending() != requests;
    limitRun(changed ? 0 : device_.timeline().nextEventTime());
    return true;
}

void PeripheralBus::clear()
{
    repeated_.fill(RepeatedRead{}); // a restore may have closed a gate
    inputWait_ = false;
    stall_.reset();
}

// A strict guest error is the HardFault's cause in its own words.
std::string PeripheralBus::faultCause(const model::BusFault& fault) const
{
    const std::string access = (fault.write ? "write to " : "read of ") + hex(fault.address) + ": ";
    if (fault.kind == model::FaultKind::GuestError) {
        return access + "guest error: " + device_.bus().lastGuestError().text();
    }
    return access + model::faultName(fault.kind);
}

} // namespace mulcon::sim
