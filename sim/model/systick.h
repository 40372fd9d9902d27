// SysTick: a 24-bit down counter of the core clock (or of the core clock / 16), reloading from
// LOAD, with COUNTFLAG and the SysTick exception request at each count to zero.
#pragma once

#include <functional>

#include "register_block.h"
#include "timeline.h"

namespace mulcon::model {

class ClockTree;

class SysTickTimer final : public RegisterBlock {
  public:
    SysTickTimer(Timeline& timeline, const ClockTree& clocks);

    // Raised at every count to zero while TICKINT is set.
    void setRequestHandler(std::function<void()> handler) { request_ = std::move(handler); }
    uint64_t wraps() const { return wraps_; }
    // The state of `from` (a snapshot of this model): the registers, the count and its event.
    void assignState(const SysTickTimer& from)
    {
        RegisterBlock::assignState(from);
        anchor_ = from.anchor_;
        anchorValue_ = from.anchorValue_;
        zeroEvent_ = from.zeroEvent_;
        wraps_ = from.wraps_;
    }

  protected:
    uint32_t present(Reg reg, uint32_t index) const override;
    // CTRL and VAL, the registers a wait for the counter polls.
    DirectRead directReader(Reg reg) const override;
    void onWrite(Reg reg, uint32_t index, uint32_t written, uint32_t previous) override;
    void onReset() override;

  private:
    friend class RegisterBlock; // its direct reads call present() and afterRead() (final: no dispatch)

    bool enabled() const { return field(field::SysTick_CTRL_ENABLE) != 0; }
    Cycles cyclesPerTick() const;
    uint32_t currentValue() const;
    uint32_t valueBefore(Reg reg, uint32_t previous);
    void restart(uint32_t startValue);
    void scheduleZero(uint32_t value);

    Timeline& timeline_;
    const ClockTree& clocks_;
    std::function<void()> request_;
    // The state, all of it in assignState.
    Cycles anchor_ = 0; // time at which the counter held anchorValue_
    uint32_t anchorValue_ = 0;
    Timeline::EventId zeroEvent_ = 0;
    uint64_t wraps_ = 0;
};

} // namespace mulcon::model
