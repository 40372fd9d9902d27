#include "systick.h"

#include "clock_tree.h"

namespace mulcon::model {
SysTickTimer::SysTickTimer(Timeline& timeline, const ClockTree& clocks)
    : RegisterBlock(Instance::SysTick_), timeline_(timeline), clocks_(clocks)
{
}

void SysTickTimer::onReset()
{
    timeline_.cancel(zeroEvent_);
    zeroEvent_ = 0;
    anchor_ = 0;
    anchorValue_ = 0;
    wraps_ = 0;
}

// The core clock source counts every cycle; the external reference is the core clock / 16.
Cycles SysTickTimer::cyclesPerTick() const
{
    return field(field::SysTick_CTRL_CLKSOURCE) != 0 ? 1 : 16;
}

uint32_t SysTickTimer::currentValue() const
{
    if (!enabled()) {
        return anchorValue_;
    }
    const uint64_t ticks = (timeline_.now() - anchor_) / cyclesPerTick();
    const uint64_t reload = field(field::SysTick_LOAD_RELOAD);
    if (ticks <= anchorValue_) {
        return anchorValue_ - static_cast<uint32_t>(ticks);
    }
    if (reload == 0) {
        return 0;
    }
    return static_cast<uint32_t>(reload - (ticks - anchorValue_ - 1) % (reload + 1));
}

// The counter's value as it was while `reg` held `previous`, before the write just stored.
uint32_t SysTickTimer::valueBefore(Reg reg, uint32_t previous)
{
    const uint32_t written = value(reg);
    setValue(reg, previous);
    const uint32_t reached = currentValue();
    setValue(reg, written);
    return reached;
}

void SysTickTimer::restart(uint32_t startValue)
{
    timeline_.cancel(zeroEvent_);
    zeroEvent_ = 0;
    anchor_ = timeline_.now();
    anchorValue_ = startValue;
    if (enabled()) {
        scheduleZero(startValue);
    }
}

// From a point of the anchor's tick grid where the counter holds `value`: the anchor itself, or a
// count to zero (the events fall on the grid), so no division is needed to find the next zero.
void SysTickTimer::scheduleZero(uint32_t value)
{
    const uint32_t reload = field(field::SysTick_LOAD_RELOAD);
    if (reload == 0 && value == 0) {
        return; // a zero reload stops the counter
    }
    const uint64_t ticks = value != 0 ? value : uint64_t{reload} + 1;
    zeroEvent_ = timeline_.scheduleIn(ticks * cyclesPerTick(), [this] {
        zeroEvent_ = 0;
        ++wraps_;
        setField(field::SysTick_CTRL_COUNTFLAG, 1);
        if (field(field::SysTick_CTRL_TICKINT) != 0 && request_) {
            request_();
        }
        scheduleZero(0);
    });
}

uint32_t SysTickTimer::present(Reg reg, uint32_t index) const
{
    return reg == Reg::SysTick_VAL ? currentValue() : value(reg, index);
}

void SysTickTimer::onWrite(Reg reg, uint32_t index, uint32_t written, uint32_t previous)
{
    (void)index, (void)written;
    switch (reg) {
    case Reg::SysTick_VAL:
        // Any write clears the counter and COUNTFLAG.
        setValue(reg, 0);
        setField(field::SysTick_CTRL_COUNTFLAG, 0);
        restart(0);
        return;
    case Reg::SysTick_CTRL:
        // Keep the count the counter had reached; reschedule for the new source or enable.
        restart(field::SysTick_CTRL_ENABLE.extract(previous) != 0 ? valueBefore(reg, previous) : anchorValue_);
        return;
    case Reg::SysTick_LOAD:
        // The count reached so far ran with the old reload; the new one takes effect at the next wrap.
        if (enabled()) {
            restart(valueBefore(reg, previous));
        }
        return;
    default:
        return;
    }
}

// Defined here, where present() and afterRead() can be inlined into the direct read.
RegisterBlock::DirectRead SysTickTimer::directReader(Reg reg) const
{
    switch (reg) {
    case Reg::SysTick_CTRL:
        return &readAs<SysTickTimer, Reg::SysTick_CTRL>;
    case Reg::SysTick_VAL:
        return &readAs<SysTickTimer, Reg::SysTick_VAL>;
    default:
        return nullptr;
    }
}

} // namespace mulcon::model
