// Exception entry and return of ARMv6-M on the engine's registers: the 8-word frame on the stack in
// use, aligned to 8 bytes, EXC_RETURN in LR, IPSR, the vector read through VTOR; and the reverse
// when the core branches to an EXC_RETURN value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "exception_state.h"
#include "unicorn_core.h"

namespace mulcon::sim {

class ExceptionUnit {
  public:
    static constexpr uint32_t kReturnToHandler = 0xFFFFFFF1u;
    static constexpr uint32_t kReturnToThreadMsp = 0xFFFFFFF9u;
    static constexpr uint32_t kReturnToThreadPsp = 0xFFFFFFFDu;

    ExceptionUnit(UnicornCore& cpu, model::ExceptionState& state) : cpu_(cpu), state_(state) {}

    // Stacks the interrupted state with `returnAddress` as its PC and enters the handler of
    // `number` from the table at `vectorTable`. On failure (a frame outside the RAM, a vector
    // outside memory or without the Thumb bit) nothing is changed and the cause is returned.
    std::optional<std::string> enter(uint32_t number, uint32_t returnAddress, uint32_t vectorTable);

    // Leaves the active handler through `excReturn`: unstacks the frame and resumes what it
    // interrupted. On failure nothing is changed and the cause is returned.
    std::optional<std::string> leave(uint32_t excReturn);

    // The exception the core is in (IPSR), 0 in thread mode.
    uint32_t current() const;

  private:
    bool readWord(uint32_t address, uint32_t& value) const;
    bool frameFits(uint32_t sp) const;

    UnicornCore& cpu_;
    model::ExceptionState& state_;
};

} // namespace mulcon::sim
