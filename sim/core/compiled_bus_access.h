// The core's bus access for compiled code and the interpreter, as templates over the bus's type:
// with the core's own CoreBus every call dispatches; with a final bus whose read and write are
// defined where the template is instantiated, the whole access from the compiled code's call to the
// register is one function (every peripheral access of compiled code comes here).
#pragma once

#include "cpu_core.h"
#include "device_description.h"

namespace mulcon::sim {

// The peripheral bus up to the end of the decorated range above it, and the private peripheral bus
// (everything from its base up goes to the system region's decoder).
inline constexpr uint32_t kPeripheralBase = model::memory::PERIPHERALS.base;
inline constexpr uint32_t kPeripheralEnd = model::memory::BME.end();
inline constexpr uint32_t kSystemBase = model::memory::PPB.base;
static_assert(model::memory::PERIPHERALS.end() <= model::memory::BME.base, "the decorated range follows the bus");

// Everything outside flash and RAM, at the access's own cycle (in cycles()).
template <class Bus> inline bool CpuCore::busAccessOn(uint32_t address, unsigned bytes, bool write, uint32_t& value)
{
    const bool mapped = (address >= kPeripheralBase && address < kPeripheralEnd) || address >= kSystemBase;
    if (!mapped || memory_.bus == nullptr) [[unlikely]] {
        return accessFault(FaultKind::Unmapped, state_.r[15], address, write);
    }
    // The bus writes a cause only on a refusal, so one string serves every access.
    if (write) {
        forgetRepeatedRead();
    }
    Bus& bus = static_cast<Bus&>(*memory_.bus);
    const bool ok = write ? bus.write(address, bytes, value, state_.r[15], busCause_)
                          : bus.read(address, bytes, state_.r[15], value, busCause_);
    if (!ok) [[unlikely]] {
        return accessFault(FaultKind::BusError, state_.r[15], address, write);
    }
    return true;
}

// As the interpreter's bus access in a block (see MULCON_BUS): the counters and flags in state_,
// the PC on the instruction, then the block left after it when the callback brought the limit
// before the block's end or dropped compiled code. Flattened: the bus's read and write inline, where
// the bus's type has them.
template <class Bus>
[[gnu::flatten]] inline uint64_t CpuCore::compiledBusAccessOn(void* core, uintptr_t slot, uint32_t address,
                                                              uint32_t value, uint32_t how)
{
    auto* self = static_cast<CpuCore*>(core);
    const Decoded& at = *reinterpret_cast<const Decoded*>(slot);
    NativeFrame& frame = self->native_;
    State& s = self->state_;
    const bool write = (how & NativeTarget::kBusWrite) != 0;
    // The instruction's start, and its access one cycle on for the bus.
    const uint64_t start = frame.cycles - at.toEnd;
    s.instructions = start - (frame.lag - at.lagToEnd);
    s.cycles = start + 1;
    s.n = frame.nz > 0x7FFFFFFFu;
    s.z = static_cast<uint32_t>(frame.nz) == 0;
    s.c = frame.carry != 0;
    s.v = frame.overflow != 0;
    s.r[15] = at.pc;
    s.stores += write ? 1 : 0;
    const uint64_t drops = self->compiledDrops_;
    self->inCompiledBus_ = true;
    const bool ok = self->busAccessOn<Bus>(address, how & 0xFFu, write, value);
    self->inCompiledBus_ = false;
    // Until the instruction completes, cycles() holds its start (plus what a fast-forward skipped).
    const uint64_t cycles = s.cycles - 1;
    s.cycles = cycles;
    frame.cycles = cycles + at.toEnd;
    frame.lag = cycles - s.instructions + at.lagToEnd;
    if (!ok) [[unlikely]] {
        return NativeTarget::kBusFault << 32;
    }
    const bool leave = frame.cycles >= self->stopAt_.load(std::memory_order_relaxed) || self->compiledDrops_ != drops;
    return (leave ? NativeTarget::kBusLeave << 32 : 0) | value;
}

} // namespace mulcon::sim
