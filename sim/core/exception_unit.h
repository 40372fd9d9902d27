// Exception entry and return of ARMv6-M on the core's registers: the 8-word frame on the stack in
// use, aligned to 8 bytes with the padding remembered in the stacked xPSR, EXC_RETURN in LR, IPSR,
// the vector read through VTOR; the reverse when the core returns through an EXC_RETURN value, with
// its checks; and tail-chaining into what is pending at that return.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "cpu_core.h"
#include "elf_image.h"
#include "exception_state.h"

namespace mulcon::sim {

class ExceptionUnit {
  public:
    static constexpr uint32_t kReturnToHandler = 0xFFFFFFF1u;
    static constexpr uint32_t kReturnToThreadMsp = 0xFFFFFFF9u;
    static constexpr uint32_t kReturnToThreadPsp = 0xFFFFFFFDu;

    ExceptionUnit(CpuCore& cpu, model::ExceptionState& state) : cpu_(cpu), state_(state) {}

    // Each of the steps below is inline (every exception entry and return takes them), its cause's
    // text out of line.

    // PushStack(): stacks the interrupted state (R0-R3, R12, LR, `returnAddress` as its PC and xPSR)
    // on the stack in use, 8-byte aligned. On failure (a frame outside the RAM) nothing is changed
    // and the cause is returned.
    [[gnu::always_inline]] std::optional<std::string> stack(uint32_t returnAddress)
    {
        const CpuCore::State& s = cpu_.state();
        const uint32_t sp = s.r[13];
        const uint32_t frame = (sp - kFrameBytes) & ~7u;
        if (!frameFits(frame)) {
            return frameOutside(frame, sp);
        }
        // Each half of the frame made in a register and stored whole: stored a word at a time, the
        // copy into RAM read the words back as wider ones before their stores had landed.
        using Half = uint32_t __attribute__((vector_size(16)));
        const uint32_t xpsr = (cpu_.xpsr() & ~kFrameRealigned) | ((sp & 4u) != 0 ? kFrameRealigned : 0u);
        const auto& reg = [&s](size_t word) { return s.r[kFrameRegisters[word]]; };
        const Half halves[2] = {{reg(0), reg(1), reg(2), reg(3)}, {reg(4), reg(5), returnAddress & ~1u, xpsr}};
        std::array<uint32_t, 8> words;
        std::memcpy(words.data(), halves, sizeof halves);
        cpu_.writeWords(frame, words);
        const bool thread = current() == 0;
        const bool process = cpu_.usingPsp();
        cpu_.setReg(CoreRegister::Sp, frame);
        cpu_.setReg(CoreRegister::Lr, !thread ? kReturnToHandler : process ? kReturnToThreadPsp : kReturnToThreadMsp);
        return std::nullopt;
    }
    // ExceptionTaken(): enters the handler of `number` from the table at `vectorTable` in handler
    // mode on the main stack, the frame stacked (or kept, tail-chaining). On failure (a vector
    // outside memory) nothing is changed and the cause is returned. A vector without the Thumb bit
    // enters with EPSR.T clear, which faults at once.
    [[gnu::always_inline]] std::optional<std::string> enter(uint32_t number, uint32_t vectorTable)
    {
        uint32_t vector = 0;
        if (!cpu_.readWord(vectorTable + 4 * number, vector)) {
            return vectorOutside(number, vectorTable);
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

    // The first half of a return through `excReturn`: its checks, then the returning exception is
    // no longer active. On failure nothing is changed and the cause is returned.
    std::optional<std::string> deactivate(uint32_t excReturn)
    {
        const uint32_t from = current();
        if (excReturn != kReturnToHandler && excReturn != kReturnToThreadMsp && excReturn != kReturnToThreadPsp) {
            return invalidReturn(excReturn);
        }
        returning_ = from;
        state_.deactivate(from, from);
        return std::nullopt;
    }
    // The second half, PopStack(): unstacks the frame from the stack EXC_RETURN names and resumes
    // what the exception interrupted, in the mode and on the stack it names. On failure (a frame
    // outside RAM, a stacked IPSR that does not match) the cause is returned.
    [[gnu::always_inline]] std::optional<std::string> unstack(uint32_t excReturn)
    {
        const bool toThread = excReturn != kReturnToHandler;
        const bool process = excReturn == kReturnToThreadPsp;
        const uint32_t sp = cpu_.reg(process ? CoreRegister::Psp : CoreRegister::Msp);
        std::array<uint32_t, 8> words{};
        if (!frameFits(sp) || !cpu_.readWords(sp, words)) {
            return frameOutside(sp);
        }
        const uint32_t xpsr = words[7];
        const uint32_t to = xpsr & 0x3Fu;
        if (toThread != (to == 0)) {
            return ipsrMismatch(excReturn, to);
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

    // The exception the core is in (IPSR), 0 in thread mode.
    uint32_t current() const { return cpu_.state().ipsr; }

  private:
    static constexpr uint32_t kFrameBytes = 0x20;
    static constexpr uint32_t kFrameRealigned = 1u << 9; // stacked xPSR bit: 4 bytes of padding above the frame
    static constexpr uint32_t kControlSpsel = 1u << 1;
    // The frame's first six words: R0-R3, R12 and LR, by register number (unrolled).
    static constexpr std::array<size_t, 6> kFrameRegisters = {0, 1, 2, 3, 12, 14};
    template <class Copy> static void eachFrameRegister(Copy copy)
    {
        [&]<size_t... I>(std::index_sequence<I...>)
        {
            (copy(I, kFrameRegisters[I]), ...);
        }
        (std::make_index_sequence<kFrameRegisters.size()>());
    }
    static bool frameFits(uint32_t sp)
    {
        return sp % 4 == 0 && sp >= ElfImage::kRamBase && sp <= ElfImage::kRamEnd - kFrameBytes;
    }

    [[gnu::cold]] static std::string frameOutside(uint32_t frame, uint32_t sp);
    [[gnu::cold]] static std::string frameOutside(uint32_t frame);
    [[gnu::cold]] static std::string vectorOutside(uint32_t number, uint32_t vectorTable);
    [[gnu::cold]] std::string invalidReturn(uint32_t excReturn) const;
    [[gnu::cold]] std::string ipsrMismatch(uint32_t excReturn, uint32_t to) const;

    CpuCore& cpu_;
    model::ExceptionState& state_;
    uint32_t returning_ = 0; // the exception deactivate() ended
};

} // namespace mulcon::sim
