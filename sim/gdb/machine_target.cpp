#include "machine_target.h"

#include <cstdio>
#include <vector>

namespace mulcon::gdb {
namespace {

static_assert(static_cast<int>(RegisterId::Pc) == static_cast<int>(sim::CoreRegister::Pc));
static_assert(static_cast<int>(RegisterId::Xpsr) == static_cast<int>(sim::CoreRegister::Xpsr));
static_assert(static_cast<int>(RegisterId::Control) == static_cast<int>(sim::CoreRegister::Control));

sim::CoreRegister coreRegister(RegisterId id)
{
    return static_cast<sim::CoreRegister>(id);
}

bool covers(uint32_t address, uint32_t length, uint32_t at)
{
    return at - address < length;
}

constexpr uint32_t kFsecAddress = 0x40C;

const MemoryRegion& region(RegionKind kind)
{
    for (const MemoryRegion& region : chipMemoryMap()) {
        if (region.kind == kind) {
            return region;
        }
    }
    return chipMemoryMap().front();
}

bool inside(const MemoryRegion& region, uint32_t address, size_t length)
{
    return address - region.start < region.length && length <= region.length - (address - region.start);
}

} // namespace

MachineTarget::MachineTarget(sim::Machine& machine, sim::SerialPort& console, Security security)
    : machine_(machine), console_(console), peripherals_(machine.device()), security_(security)
{
    readSecurity();
}

void MachineTarget::readSecurity()
{
    locked_ = security_ == Security::AsConfigured && machine_.secured();
}

std::string MachineTarget::memoryLock() const
{
    if (!locked_) {
        return {};
    }
    uint8_t fsec = 0;
    machine_.readMemory(kFsecAddress, std::span(&fsec, 1));
    char text[200];
    std::snprintf(text, sizeof text,
                  "the chip is secured (flash configuration FSEC = 0x%02X, SEC not 0b10): the debugger has no memory "
                  "access; mulcon-sim --ignore-security lifts this",
                  fsec);
    return text;
}

uint32_t MachineTarget::readRegister(RegisterId id)
{
    return machine_.readRegister(coreRegister(id));
}

void MachineTarget::writeRegister(RegisterId id, uint32_t value)
{
    machine_.writeRegister(coreRegister(id), value);
}

size_t MachineTarget::readMemory(uint32_t address, std::span<uint8_t> out)
{
    if (locked_) {
        return 0;
    }
    size_t done = 0;
    while (done < out.size()) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        const bool memory = inside(region(RegionKind::Flash), at, 1) || inside(region(RegionKind::Ram), at, 1);
        const size_t got =
            memory ? machine_.readMemory(at, out.subspan(done)) : peripherals_.read(at, out.subspan(done));
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

bool MachineTarget::writeMemory(uint32_t address, std::span<const uint8_t> data)
{
    if (locked_ || inside(region(RegionKind::Flash), address, 1)) {
        return false;
    }
    if (inside(region(RegionKind::Ram), address, 1)) {
        return inside(region(RegionKind::Ram), address, data.size()) && machine_.writeMemory(address, data);
    }
    return peripherals_.write(address, data);
}

bool MachineTarget::eraseFlash(uint32_t address, uint32_t length)
{
    const MemoryRegion& flash = region(RegionKind::Flash);
    if (locked_ || !inside(flash, address, length) || address % flash.blockSize != 0 || length % flash.blockSize != 0) {
        return false;
    }
    return machine_.writeMemory(address, std::vector<uint8_t>(length, 0xFF));
}

bool MachineTarget::programFlash(uint32_t address, std::span<const uint8_t> data)
{
    return !locked_ && inside(region(RegionKind::Flash), address, data.size()) && machine_.writeMemory(address, data);
}

std::span<const MemoryRegion> MachineTarget::memoryMap() const
{
    return chipMemoryMap();
}

StopReason MachineTarget::step()
{
    return translate(machine_.step());
}

StopReason MachineTarget::resume(std::stop_token interrupt)
{
    std::stop_callback stop(interrupt, [this] { machine_.requestStop(); });
    return translate(machine_.run());
}

bool MachineTarget::insertBreakpoint(BreakpointType type, uint32_t address)
{
    std::set<uint32_t>& own = type == BreakpointType::Software ? softwareBreakpoints_ : hardwareBreakpoints_;
    if (own.contains(address)) {
        return true;
    }
    if (type == BreakpointType::Hardware && hardwareBreakpoints_.size() == kHardwareBreakpoints) {
        return false;
    }
    if (!machine_.addBreakpoint(address)) {
        return false;
    }
    own.insert(address);
    return true;
}

bool MachineTarget::removeBreakpoint(BreakpointType type, uint32_t address)
{
    (type == BreakpointType::Software ? softwareBreakpoints_ : hardwareBreakpoints_).erase(address);
    if (!softwareBreakpoints_.contains(address) && !hardwareBreakpoints_.contains(address)) {
        machine_.removeBreakpoint(address);
    }
    return true;
}

bool MachineTarget::insertWatchpoint(WatchType type, uint32_t address, uint32_t length)
{
    Range range{address, length};
    auto it = watchpoints_.find(range);
    if (it != watchpoints_.end() && it->second.contains(type)) {
        return true;
    }
    size_t used = 0;
    for (const auto& [_, types] : watchpoints_) {
        used += types.size(); // one comparator per kind and range, as on the chip
    }
    if (used == kWatchpoints) {
        return false;
    }
    watchpoints_[range].insert(type);
    if (!applyWatch(range)) {
        removeWatchpoint(type, address, length);
        return false;
    }
    return true;
}

bool MachineTarget::removeWatchpoint(WatchType type, uint32_t address, uint32_t length)
{
    Range range{address, length};
    auto it = watchpoints_.find(range);
    if (it != watchpoints_.end()) {
        it->second.erase(type);
        if (it->second.empty()) {
            watchpoints_.erase(it);
        }
    }
    applyWatch(range);
    return true;
}

bool MachineTarget::applyWatch(const Range& range)
{
    auto it = watchpoints_.find(range);
    if (it == watchpoints_.end()) {
        machine_.removeWatchpoint(range.first, range.second);
        return true;
    }
    bool read = it->second.contains(WatchType::Read) || it->second.contains(WatchType::Access);
    bool write = it->second.contains(WatchType::Write) || it->second.contains(WatchType::Access);
    return machine_.addWatchpoint(range.first, range.second, read, write);
}

void MachineTarget::reset()
{
    machine_.reset();
    readSecurity();
}

void MachineTarget::setDebuggerAttached(bool attached)
{
    machine_.setDebuggerAttached(attached);
}

sim::MachineSemihosting* MachineTarget::semihosting() const
{
    return dynamic_cast<sim::MachineSemihosting*>(machine_.bkptHandler());
}

bool MachineTarget::setSemihosting(bool enabled)
{
    sim::MachineSemihosting* semihosting = this->semihosting();
    if (semihosting != nullptr) {
        semihosting->setWhileDebugging(enabled);
    }
    return semihosting != nullptr;
}

StopReason MachineTarget::translate(const sim::Stop& stop)
{
    console_.flush();
    lastStop_ = stop;
    if (const sim::MachineSemihosting* semihosting = this->semihosting(); semihosting && semihosting->exitStatus()) {
        return StopReason{StopKind::Exited, {}, {}, 0, {}, static_cast<uint8_t>(*semihosting->exitStatus())};
    }
    switch (stop.kind) {
    case sim::StopKind::Step:
        return StopReason{StopKind::Step};
    case sim::StopKind::Interrupted:
        return StopReason{StopKind::Interrupted};
    case sim::StopKind::Breakpoint: {
        if (!hardwareBreakpoints_.contains(stop.pc) && !softwareBreakpoints_.contains(stop.pc)) {
            return StopReason{StopKind::Trap}; // not GDB's: reported as a breakpoint GDB did not set
        }
        bool hardware = hardwareBreakpoints_.contains(stop.pc) && !softwareBreakpoints_.contains(stop.pc);
        return StopReason{StopKind::Breakpoint, hardware ? BreakpointType::Hardware : BreakpointType::Software};
    }
    case sim::StopKind::Watchpoint: {
        // The kind GDB set on the range that was hit; a range watched for more than one kind reports
        // an access watchpoint, which covers both.
        WatchType kind = WatchType::Access;
        for (const auto& [range, types] : watchpoints_) {
            if (covers(range.first, range.second, stop.dataAddress)) {
                kind = types.size() == 1 ? *types.begin() : WatchType::Access;
                break;
            }
        }
        return StopReason{StopKind::Watchpoint, {}, kind, stop.dataAddress};
    }
    case sim::StopKind::Fault:
    case sim::StopKind::Lockup:
        return StopReason{StopKind::Fault, {}, {}, 0, stop.reason};
    case sim::StopKind::EndOfInput:
    case sim::StopKind::Halt:
    case sim::StopKind::TimeLimit:
        return StopReason{StopKind::Halted, {}, {}, 0, stop.reason};
    }
    return StopReason{StopKind::Halted, {}, {}, 0, stop.reason};
}

} // namespace mulcon::gdb
