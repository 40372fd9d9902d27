#include "systick.h"

#include "clock_tree.h"

namespace mulcon::model {
namespace {
constexpr uint32_t kCountFlag = 1u << 16;
constexpr uint32_t kTickInt = 1u << 1;
constexpr uint32_t kClkSource = 1u << 2;
} // namespace

SysTickTimer::SysTickTimer(Timeline& timeline, const ClockTree& clocks)
    : RegisterBlock("SysTick", "SysTick"), timeline_(timeline), clocks_(clocks)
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
    return (value("CTRL") & kClkSource) != 0 ? 1 : 16;
}

uint32_t SysTickTimer::currentValue() const
{
    if (!enabled()) {
        return anchorValue_;
    }
    const uint64_t ticks = (timeline_.now() - anchor_) / cyclesPerTick();
    const uint64_t reload = value("LOAD") & 0xFFFFFFu;
    if (ticks <= anchorValue_) {
        return anchorValue_ - static_cast<uint32_t>(ticks);
    }
    if (reload == 0) {
        return 0;
    }
    return static_cast<uint32_t>(reload - (ticks - anchorValue_ - 1) % (reload + 1));
}

// The counter's value as the register held `previous` before the write to `slot`.
uint32_t SysTickTimer::valueBefore(Slot& slot, uint32_t previous)
{
    const uint32_t written = slot.value;
    slot.value = previous;
    const uint32_t reached = currentValue();
    slot.value = written;
    return reached;
}

void SysTickTimer::restart(uint32_t startValue)
{
    timeline_.cancel(zeroEvent_);
    zeroEvent_ = 0;
    anchor_ = timeline_.now();
    anchorValue_ = startValue;
    if (enabled()) {
        scheduleZero();
    }
}

void SysTickTimer::scheduleZero()
{
    const uint32_t reload = value("LOAD") & 0xFFFFFFu;
    const uint32_t now = currentValue();
    if (reload == 0 && now == 0) {
        return; // a zero reload stops the counter
    }
    const uint64_t ticks = now != 0 ? now : uint64_t{reload} + 1;
    const Cycles perTick = cyclesPerTick();
    // Align to the tick grid of the anchor so that counting stays exact across re-scheduling.
    const Cycles elapsed = (timeline_.now() - anchor_) % perTick;
    zeroEvent_ = timeline_.scheduleIn(ticks * perTick - elapsed, [this] {
        zeroEvent_ = 0;
        ++wraps_;
        slot("CTRL").value |= kCountFlag;
        if ((value("CTRL") & kTickInt) != 0 && request_) {
            request_();
        }
        scheduleZero();
    });
}

uint32_t SysTickTimer::onRead(const Slot& slot)
{
    if (slot.info->name == "VAL") {
        return currentValue();
    }
    if (slot.info->name == "CTRL") {
        const uint32_t ctrl = slot.value;
        const_cast<Slot&>(slot).value &= ~kCountFlag; // COUNTFLAG clears when CTRL is read
        return ctrl;
    }
    return slot.value;
}

void SysTickTimer::onWrite(Slot& slot, uint32_t previous)
{
    if (slot.info->name == "VAL") {
        // Any write clears the counter and COUNTFLAG.
        slot.value = 0;
        this->slot("CTRL").value &= ~kCountFlag;
        restart(0);
        return;
    }
    if (slot.info->name == "CTRL") {
        // Keep the count the counter had reached; reschedule for the new source or enable.
        const bool wasEnabled = (previous & 1u) != 0;
        restart(wasEnabled ? valueBefore(slot, previous) : anchorValue_);
        return;
    }
    if (slot.info->name == "LOAD" && enabled()) {
        // The count reached so far ran with the old reload; the new one takes effect at the next wrap.
        restart(valueBefore(slot, previous));
    }
}

} // namespace mulcon::model
