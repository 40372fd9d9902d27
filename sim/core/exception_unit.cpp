#include "exception_unit.h"

#include <array>
#include <cstdio>
#include <utility>

#include "elf_image.h"
#include "hex_text.h"

namespace mulcon::sim {
namespace {

constexpr uint32_t kFrameBytes = 0x20;
constexpr uint32_t kFrameRealigned = 1u << 9; // stacked xPSR bit: 4 bytes of padding above the frame
constexpr uint32_t kControlSpsel = 1u << 1;
// The frame's first six words: R0-R3, R12 and LR, by register number (unrolled: every exception
// entry and return copies them).
constexpr std::array<size_t, 6> kFrameRegisters = {0, 1, 2, 3, 12, 14};

template <class Copy> void eachFrameRegister(Copy copy)
{
    [&]<size_t... I>(std::index_sequence<I...>)
    {
        (copy(I, kFrameRegisters[I]), ...);
    }
    (std::make_index_sequence<kFrameRegisters.size()>());
}
} // namespace

bool ExceptionUnit::frameFits(uint32_t sp) const
{
    return sp % 4 == 0 && sp >= ElfImage::kRamBase && sp <= ElfImage::kRamEnd - kFrameBytes;
}

// PushStack(): R0-R3, R12, LR, the return address and xPSR, 8-byte aligned.
std::optional<std::string> ExceptionUnit::stack(uint32_t returnAddress)
{
    const CpuCore::State& s = cpu_.state();
    const uint32_t sp = s.r[13];
    const uint32_t frame = (sp - kFrameBytes) & ~7u;
    if (!frameFits(frame)) {
        return "the exception frame at " + hex(frame) + " (SP " + hex(sp) + ") is not in RAM";
    }
    std::array<uint32_t, 8> words{};
    eachFrameRegister([&](size_t word, size_t reg) { words[word] = s.r[reg]; });
    words[6] = returnAddress & ~1u;
    words[7] = (cpu_.xpsr() & ~kFrameRealigned) | ((sp & 4u) != 0 ? kFrameRealigned : 0u);
    cpu_.writeWords(frame, words);
    const bool thread = current() == 0;
    const bool process = cpu_.usingPsp();
    cpu_.setReg(CoreRegister::Sp, frame);
    cpu_.setReg(CoreRegister::Lr, !thread ? kReturnToHandler : process ? kReturnToThreadPsp : kReturnToThreadMsp);
    return std::nullopt;
}

// ExceptionTaken(): the handler runs in handler mode on the main stack.
std::optional<std::string> ExceptionUnit::enter(uint32_t number, uint32_t vectorTable)
{
    uint32_t vector = 0;
    if (!cpu_.readWord(vectorTable + 4 * number, vector)) {
        return "the vector of " + model::exceptionName(number) + " at " + hex(vectorTable + 4 * number) +
               " is not in memory";
    }
    if ((cpu_.state().control & kControlSpsel) != 0) {
        cpu_.setReg(CoreRegister::Control, cpu_.state().control & ~kControlSpsel);
    }
    // The flags stay; EPSR.T from the vector, IPSR the exception.
    cpu_.changeState([&](CpuCore::State& state) {
        state.thumb = (vector & 1u) != 0;
        state.ipsr = number;
        state.r[15] = vector & ~1u;
        state.eventRegister = true;
    });
    state_.activate(number);
    return std::nullopt;
}

std::string ExceptionUnit::invalidReturn(uint32_t excReturn) const
{
    return "invalid EXC_RETURN value " + hex(excReturn) + " in " + model::exceptionName(current());
}

// PopStack(): the frame from the stack EXC_RETURN names, the mode and stack it names.
std::optional<std::string> ExceptionUnit::unstack(uint32_t excReturn)
{
    const bool toThread = excReturn != kReturnToHandler;
    const bool process = excReturn == kReturnToThreadPsp;
    const uint32_t sp = cpu_.reg(process ? CoreRegister::Psp : CoreRegister::Msp);
    std::array<uint32_t, 8> words{};
    if (!frameFits(sp) || !cpu_.readWords(sp, words)) {
        return "the exception frame at " + hex(sp) + " is not in RAM";
    }
    const uint32_t xpsr = words[7];
    const uint32_t to = xpsr & 0x3Fu;
    if (toThread != (to == 0)) {
        return "EXC_RETURN " + hex(excReturn) + " from " + model::exceptionName(returning_) +
               " does not match the stacked IPSR " + std::to_string(to);
    }
    state_.deactivate(returning_, to);
    const uint32_t popped = sp + kFrameBytes + ((xpsr & kFrameRealigned) != 0 ? 4u : 0u);
    cpu_.changeState([&](CpuCore::State& state) {
        eachFrameRegister([&](size_t word, size_t reg) { state.r[reg] = words[word]; });
        state.r[15] = words[6] & ~1u;
        state.eventRegister = true;
    });
    cpu_.setXpsr(xpsr & 0xF100003Fu);
    const uint32_t before = cpu_.state().control;
    const uint32_t control = (before & ~kControlSpsel) | (process ? kControlSpsel : 0u);
    if (control != before) {
        cpu_.setReg(CoreRegister::Control, control);
    }
    cpu_.setReg(CoreRegister::Sp, popped);
    return std::nullopt;
}

} // namespace mulcon::sim
