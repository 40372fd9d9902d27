#include "vcd_trace.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "line_waveform.h"

namespace mulcon::trace {
namespace {
constexpr uint32_t kLpuartMux = 2; // PORTB_PCR1 and PORTB_PCR2: alternative 2 is LPUART0
constexpr uint32_t kSysTickException = 15;
const std::vector<std::string> kPinScope{"QT21H6", "PORTB"};
const std::vector<std::string> kCoreScope{"QT21H6", "core"};

Level lineLevel(bool high)
{
    return high ? Level::High : Level::Low;
}
} // namespace

VcdTrace::VcdTrace(model::Device& device, std::ostream& out, sim::CoreObserver* alongside)
    : device_(device), alongside_(alongside), writer_(out, "1 ns", "mulcon-sim"),
      time_(device.timeline().now(), device.clocks().coreClock()), lastSeen_(device.timeline().now())
{
    pins_[kTxPin] = pinWire(1, "PTB1_LPUART0_TX");
    pins_[kRxPin] = pinWire(2, "PTB2_LPUART0_RX");
    systick_ = writer_.addWire(kCoreScope, "SysTick", Level::Low);
    primask_ = writer_.addWire(kCoreScope, "PRIMASK", Level::Low);
    for (uint32_t bit = 0; bit < kIpsrBits; ++bit) {
        ipsr_[bit] = writer_.addWire(kCoreScope, "IPSR[" + std::to_string(bit) + "]", Level::Low);
    }
    writer_.begin(nanoseconds(static_cast<double>(device.timeline().now())));
    device.lpuart0().setLineObserver([this](const model::LineFrame& frame) { lineFrame(frame); });
}

VcdTrace::~VcdTrace()
{
    device_.lpuart0().setLineObserver({});
}

bool VcdTrace::routedToLpuart(uint32_t pin) const
{
    return device_.portb().mux(pin) == kLpuartMux;
}

VcdTrace::Pin VcdTrace::pinWire(uint32_t number, const std::string& name)
{
    const bool routed = routedToLpuart(number);
    return Pin{number, writer_.addWire(kPinScope, name, routed ? Level::High : Level::Undriven), routed, true};
}

uint64_t VcdTrace::nanoseconds(double cycles) const
{
    return static_cast<uint64_t>(std::llround(time_.nanoseconds(cycles)));
}

// Brings the trace up to the present: the clock in force, the line changes now due and the routing.
uint64_t VcdTrace::sync()
{
    const model::Cycles now = device_.timeline().now();
    if (now < lastSeen_) {
        restartAfterReset();
    }
    lastSeen_ = now;
    const uint64_t time = nanoseconds(static_cast<double>(now));
    time_.setClock(now, device_.clocks().coreClock());
    flushUpTo(time);
    for (Pin& pin : pins_) {
        const bool routed = routedToLpuart(pin.number);
        if (routed != pin.routed) {
            pin.routed = routed;
            showPin(time, pin);
        }
    }
    return time;
}

// Only a system reset sets the timeline back, to 0. It took place right after the last look, which
// had written every change up to then.
void VcdTrace::restartAfterReset()
{
    const double resetNs = time_.nanoseconds(static_cast<double>(lastSeen_));
    const uint64_t time = nanoseconds(static_cast<double>(lastSeen_));
    time_ = CycleTime(0, device_.clocks().coreClock(), resetNs);
    lineChanges_.clear();
    for (Pin& pin : pins_) {
        pin.level = true;
        pin.routed = routedToLpuart(pin.number); // as reset left it: only a bus write changes it
        showPin(time, pin);
    }
    activeExceptions_.clear();
    showActiveException(time);
    writer_.change(time, systick_, Level::Low);
    writer_.change(time, primask_, Level::Low);
}

void VcdTrace::flushUpTo(uint64_t time)
{
    while (!lineChanges_.empty() && lineChanges_.begin()->first <= time) {
        const auto node = lineChanges_.extract(lineChanges_.begin());
        Pin& pin = pins_[node.mapped().first];
        pin.level = node.mapped().second;
        showPin(node.key(), pin);
    }
}

void VcdTrace::showPin(uint64_t time, const Pin& pin)
{
    writer_.change(time, pin.signal, pin.routed ? lineLevel(pin.level) : Level::Undriven);
}

void VcdTrace::showActiveException(uint64_t time)
{
    const uint32_t number = activeExceptions_.empty() ? 0 : activeExceptions_.back();
    for (uint32_t bit = 0; bit < kIpsrBits; ++bit) {
        writer_.change(time, ipsr_[bit], lineLevel(((number >> bit) & 1u) != 0));
    }
}

void VcdTrace::lineFrame(const model::LineFrame& frame)
{
    sync();
    const PinIndex pin = frame.transmit ? kTxPin : kRxPin;
    const std::vector<bool> bits = characterBits(frame.format, frame.data);
    for (size_t k = 0; k < bits.size(); ++k) {
        const double cycles = static_cast<double>(frame.start) + static_cast<double>(k) * frame.bitCycles;
        lineChanges_.emplace(nanoseconds(cycles), std::pair<PinIndex, bool>{pin, bits[k]});
    }
}

void VcdTrace::exceptionEntered(uint32_t number, uint32_t returnAddress)
{
    if (alongside_ != nullptr) {
        alongside_->exceptionEntered(number, returnAddress);
    }
    const uint64_t time = sync();
    activeExceptions_.push_back(number);
    if (number == kSysTickException) {
        writer_.change(time, systick_, Level::High);
    }
    showActiveException(time);
}

void VcdTrace::exceptionReturned(uint32_t number, uint32_t resumeAddress)
{
    if (alongside_ != nullptr) {
        alongside_->exceptionReturned(number, resumeAddress);
    }
    const uint64_t time = sync();
    const auto active = std::find(activeExceptions_.rbegin(), activeExceptions_.rend(), number);
    if (active == activeExceptions_.rend()) {
        return;
    }
    activeExceptions_.erase(std::next(active).base());
    if (number == kSysTickException) {
        writer_.change(time, systick_, Level::Low);
    }
    showActiveException(time);
}

void VcdTrace::faultRaised(const sim::FaultRecord& fault)
{
    if (alongside_ != nullptr) {
        alongside_->faultRaised(fault);
    }
}

void VcdTrace::primaskChanged(bool masked)
{
    writer_.change(sync(), primask_, lineLevel(masked));
}

void VcdTrace::busAccess(const model::Access& access, const std::string& fields, uint32_t pc)
{
    if (alongside_ != nullptr) {
        alongside_->busAccess(access, fields, pc);
    }
    sync();
}

bool VcdTrace::finish()
{
    return writer_.finish(sync());
}

} // namespace mulcon::trace
