#include "unicorn_reference.h"

#include <cstring>
#include <stdexcept>

#include "instruction_generator.h"

namespace mulcon::lockstep {

namespace {

using sim::FaultKind;

// The engine's exception numbers (its ARM target's EXCP_* values).
constexpr uint32_t kUndefined = 1;
constexpr uint32_t kSoftwareInterrupt = 2;
constexpr uint32_t kPrefetchAbort = 3;
constexpr uint32_t kDataAbort = 4;
constexpr uint32_t kBreakpoint = 7;
constexpr uint32_t kExceptionExit = 8;
constexpr uint32_t kNoCoprocessor = 17;
constexpr uint32_t kInvalidState = 18;
constexpr uint32_t kHalt = 0x10001;
constexpr uint32_t kYield = 0x10004;

constexpr uint32_t kPeripheralBase = 0x40000000u;
constexpr uint32_t kDecoratedBase = 0x44000000u;
constexpr uint32_t kPrivateBase = 0xE000E000u;

void check(uc_err err, const char* what)
{
    if (err != UC_ERR_OK) {
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
    }
}

std::string hex(uint64_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

UnicornReference::UnicornReference(IoReplay* io) : io_(io)
{
    // The Thumb mode with the Cortex-M0 model: the M-class mode would accept Thumb-2.
    check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "cannot open Unicorn");
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M0), "cannot select the Cortex-M0 model");
    check(uc_mem_map_ptr(uc_, 0, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, flash_.data()), "cannot map flash");
    check(uc_mem_map_ptr(uc_, kWindowBase, kWindowSize, UC_PROT_ALL, window_.data()), "cannot map RAM");
    if (io_ != nullptr) {
        mapIo(kPeripheralBase, 0x80000u);
        mapIo(kDecoratedBase, 0x1C000000u);
        mapIo(kPrivateBase, 0x1000u);
    }
    hook(UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), 1, 0);
    hook(UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(onInvalid), 1, 0);
    // The 512 bytes the engine's pages hold below the SRAM and above it are not the chip's.
    for (const auto& [first, last] :
         {std::pair<uint64_t, uint64_t>{kWindowBase, kRamBase - 1},
          std::pair<uint64_t, uint64_t>{kRamBase + kRamSize, kWindowBase + kWindowSize - 1}}) {
        hook(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(onFringe), first, last);
        hook(UC_HOOK_CODE, reinterpret_cast<void*>(onFringeFetch), first, last);
    }
}

UnicornReference::~UnicornReference()
{
    uc_close(uc_);
}

void UnicornReference::mapIo(uint32_t base, uint32_t size)
{
    const size_t index = base == kPeripheralBase ? 0 : base == kDecoratedBase ? 1 : 2;
    ioRegions_[index] = IoRegion{this, base};
    check(uc_mmio_map(uc_, base, size, onIoRead, &ioRegions_[index], onIoWrite, &ioRegions_[index]),
          "cannot map a peripheral range");
}

void UnicornReference::hook(int type, void* callback, uint64_t begin, uint64_t end)
{
    uc_hook handle = 0;
    check(uc_hook_add(uc_, &handle, type, callback, this, begin, end), "cannot add a hook");
}

void UnicornReference::codeChanged(uint32_t begin, uint32_t end)
{
    uc_ctl_remove_cache(uc_, begin, end);
}

uint32_t UnicornReference::reg(int id) const
{
    uint32_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
}

void UnicornReference::setReg(int id, uint32_t value)
{
    uc_reg_write(uc_, id, &value);
}

sim::CpuCore::State UnicornReference::state() const
{
    sim::CpuCore::State s;
    for (int i = 0; i <= 12; ++i) {
        s.r[static_cast<size_t>(i)] = reg(UC_ARM_REG_R0 + i);
    }
    s.r[13] = reg(UC_ARM_REG_SP);
    s.r[14] = reg(UC_ARM_REG_LR);
    s.r[15] = reg(UC_ARM_REG_PC);
    const uint32_t xpsr = reg(UC_ARM_REG_XPSR);
    s.n = (xpsr >> 31 & 1u) != 0;
    s.z = (xpsr >> 30 & 1u) != 0;
    s.c = (xpsr >> 29 & 1u) != 0;
    s.v = (xpsr >> 28 & 1u) != 0;
    s.thumb = (xpsr & sim::CpuCore::kThumbBit) != 0;
    s.ipsr = xpsr & 0x3Fu;
    s.primask = (reg(UC_ARM_REG_PRIMASK) & 1u) != 0;
    s.control = reg(UC_ARM_REG_CONTROL) & 3u;
    const bool psp = s.ipsr == 0 && (s.control & 2u) != 0;
    s.otherSp = reg(psp ? UC_ARM_REG_MSP : UC_ARM_REG_PSP);
    return s;
}

void UnicornReference::setState(const sim::CpuCore::State& s)
{
    uint32_t xpsr = (s.n ? 1u << 31 : 0) | (s.z ? 1u << 30 : 0) | (s.c ? 1u << 29 : 0) | (s.v ? 1u << 28 : 0) |
                    (s.thumb ? sim::CpuCore::kThumbBit : 0) | s.ipsr;
    // The engine ignores a CONTROL.SPSEL write in handler mode, so CONTROL goes in from thread
    // mode; writing the flags back makes it rebuild its mode from each new IPSR.
    setReg(UC_ARM_REG_XPSR, 0);
    setReg(UC_ARM_REG_APSR_NZCV, 0);
    setReg(UC_ARM_REG_CONTROL, s.control);
    setReg(UC_ARM_REG_XPSR, xpsr);
    setReg(UC_ARM_REG_APSR_NZCVQ, xpsr & 0xF0000000u); // and Q clear, which ARMv6-M lacks
    setReg(UC_ARM_REG_APSR_NZCV, xpsr & 0xF0000000u);
    const bool psp = s.ipsr == 0 && (s.control & 2u) != 0;
    setReg(psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, s.r[13]);
    setReg(psp ? UC_ARM_REG_MSP : UC_ARM_REG_PSP, s.otherSp);
    setReg(UC_ARM_REG_SP, s.r[13]);
    setReg(UC_ARM_REG_PRIMASK, s.primask ? 1u : 0u);
    for (int i = 0; i <= 12; ++i) {
        setReg(UC_ARM_REG_R0 + i, s.r[static_cast<size_t>(i)]);
    }
    setReg(UC_ARM_REG_LR, s.r[14]);
    // The engine takes its Thumb state from bit 0 of a PC write.
    setReg(UC_ARM_REG_PC, s.r[15] | (s.thumb ? 1u : 0u));
}

RefStep UnicornReference::step()
{
    interrupt_ = -1;
    invalid_.clear();
    invalidKind_ = FaultKind::None;
    invalidAddress_ = 0;
    const uint32_t pc = reg(UC_ARM_REG_PC);
    // The engine's page goes on past the SRAM: a 32-bit instruction in its last halfword would
    // fetch its second half from there.
    if (pc == kRamBase + kRamSize - 2 &&
        isWidePrefix(static_cast<uint16_t>(ram()[kRamSize - 2] | ram()[kRamSize - 1] << 8))) {
        return {RefEvent::Fault, FaultKind::NoExecute, "fetch outside the SRAM at " + hex(pc + 2)};
    }
    // The start address's bit 0 is the engine's Thumb state: EPSR.T = 0 must reach it.
    const uint32_t thumb = (reg(UC_ARM_REG_XPSR) & sim::CpuCore::kThumbBit) != 0 ? 1u : 0u;
    const uc_err err = uc_emu_start(uc_, pc | thumb, 0xFFFFFFFEu, 0, 1);
    // The engine looks up the next instruction before it counts the step done: a fetch fault or an
    // invalid instruction reported after the PC or the Thumb state moved is the next step's.
    const bool moved =
        reg(UC_ARM_REG_PC) != pc || ((reg(UC_ARM_REG_XPSR) & sim::CpuCore::kThumbBit) != 0) != (thumb != 0);
    if (!invalid_.empty()) {
        if (invalidKind_ == FaultKind::NoExecute && moved) {
            return {};
        }
        return {RefEvent::Fault, invalidKind_, invalid_};
    }
    switch (interrupt_) {
    case -1:
        break;
    case kSoftwareInterrupt:
        return {RefEvent::Svc, FaultKind::None, "SVC"};
    case kBreakpoint:
        return {RefEvent::Bkpt, FaultKind::None, "BKPT"};
    case kExceptionExit:
        return {RefEvent::ExceptionReturn, FaultKind::None, "exception exit"};
    case kHalt:
    case kYield:
        return {RefEvent::Sleep, FaultKind::None, "halt or yield"};
    case kUndefined:
    case kNoCoprocessor:
        return {RefEvent::Fault, FaultKind::Undefined, "undefined instruction exception " + std::to_string(interrupt_)};
    case kDataAbort:
        return {RefEvent::Fault, FaultKind::Unaligned, "data abort"};
    case kInvalidState:
        return {RefEvent::Fault, FaultKind::InvalidState, "invalid state"};
    case kPrefetchAbort:
        return {RefEvent::Fault, FaultKind::NoExecute, "prefetch abort"};
    default:
        return {RefEvent::Fault, FaultKind::None, "exception " + std::to_string(interrupt_)};
    }
    switch (err) {
    case UC_ERR_OK:
        return {};
    case UC_ERR_INSN_INVALID:
        if (moved) {
            return {};
        }
        return {RefEvent::Fault, FaultKind::Undefined, uc_strerror(err)};
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
        return {RefEvent::Fault, FaultKind::Unmapped, uc_strerror(err)};
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT:
        return {RefEvent::Fault, FaultKind::NoExecute, uc_strerror(err)};
    case UC_ERR_WRITE_PROT:
        return {RefEvent::Fault, FaultKind::FlashWrite, uc_strerror(err)};
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
    case UC_ERR_FETCH_UNALIGNED:
        return {RefEvent::Fault, FaultKind::Unaligned, uc_strerror(err)};
    default:
        return {RefEvent::Fault, FaultKind::None, uc_strerror(err)};
    }
}

void UnicornReference::onInterrupt(uc_engine* uc, uint32_t number, void* user)
{
    static_cast<UnicornReference*>(user)->interrupt_ = static_cast<int>(number);
    uc_emu_stop(uc);
}

bool UnicornReference::onInvalid(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user)
{
    auto* self = static_cast<UnicornReference*>(user);
    switch (type) {
    case UC_MEM_WRITE_PROT:
        self->invalidKind_ = FaultKind::FlashWrite;
        break;
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT:
        self->invalidKind_ = FaultKind::NoExecute;
        break;
    default:
        self->invalidKind_ = FaultKind::Unmapped;
        break;
    }
    self->invalid_ = "invalid access (type " + std::to_string(type) + ") at " + hex(address);
    self->invalidAddress_ = static_cast<uint32_t>(address);
    return false;
}

void UnicornReference::onFringe(uc_engine* uc, uc_mem_type, uint64_t address, int, int64_t, void* user)
{
    auto* self = static_cast<UnicornReference*>(user);
    self->invalidKind_ = FaultKind::Unmapped;
    self->invalid_ = "access outside the SRAM at " + hex(address);
    self->invalidAddress_ = static_cast<uint32_t>(address);
    uc_emu_stop(uc);
}

void UnicornReference::onFringeFetch(uc_engine* uc, uint64_t address, uint32_t, void* user)
{
    auto* self = static_cast<UnicornReference*>(user);
    self->invalidKind_ = FaultKind::NoExecute;
    self->invalid_ = "fetch outside the SRAM at " + hex(address);
    self->invalidAddress_ = static_cast<uint32_t>(address);
    uc_emu_stop(uc);
}

uint64_t UnicornReference::onIoRead(uc_engine*, uint64_t offset, unsigned size, void* user)
{
    const auto* region = static_cast<IoRegion*>(user);
    return region->self->io_->read(region->base + static_cast<uint32_t>(offset), size);
}

void UnicornReference::onIoWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user)
{
    const auto* region = static_cast<IoRegion*>(user);
    region->self->io_->write(region->base + static_cast<uint32_t>(offset), size, static_cast<uint32_t>(value));
}

} // namespace mulcon::lockstep
