// Exception entry and return of ARMv6-M on the core's registers: the 8-word frame on the stack in
// use, aligned to 8 bytes with the padding remembered in the stacked xPSR, EXC_RETURN in LR, IPSR,
// the vector read through VTOR; the reverse when the core returns through an EXC_RETURN value, with
// its checks; and tail-chaining into what is pending at that return.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cpu_core.h"
#include "exception_state.h"

namespace mulcon::sim {

class ExceptionUnit {
  public:
    static constexpr uint32_t kReturnToHandler = 0xFFFFFFF1u;
    static constexpr uint32_t kReturnToThreadMsp = 0xFFFFFFF9u;
    static constexpr uint32_t kReturnToThreadPsp = 0xFFFFFFFDu;

    ExceptionUnit(CpuCore& cpu, model::ExceptionState& state) : cpu_(cpu), state_(state) {}

    // Stacks the interrupted state with `returnAddress` as its PC. On failure (a frame outside the
    // RAM) nothing is changed and the cause is returned.
    std::optional<std::string> stack(uint32_t returnAddress);
    // Enters the handler of `number` from the table at `vectorTable`, the frame stacked (or kept,
    // tail-chaining). On failure (a vector outside memory) nothing is changed and the cause is
    // returned. A vector without the Thumb bit enters with EPSR.T clear, which faults at once.
    std::optional<std::string> enter(uint32_t number, uint32_t vectorTable);

    // The first half of a return through `excReturn`: its checks, then the returning exception is
    // no longer active. On failure nothing is changed and the cause is returned.
    // Inline: every exception return; the cause's text out of line.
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
    // The second half: unstacks the frame and resumes what the exception interrupted. On failure
    // (a frame outside RAM, a stacked IPSR that does not match) the cause is returned.
    std::optional<std::string> unstack(uint32_t excReturn);

    // The exception the core is in (IPSR), 0 in thread mode.
    uint32_t current() const { return cpu_.state().ipsr; }

  private:
    bool frameFits(uint32_t sp) const;
    std::string invalidReturn(uint32_t excReturn) const;

    CpuCore& cpu_;
    model::ExceptionState& state_;
    uint32_t returning_ = 0; // the exception deactivate() ended
};

} // namespace mulcon::sim
