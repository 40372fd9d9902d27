#include "lpuart.h"

#include <cmath>

#include "clock_tree.h"

namespace mulcon::model {
namespace {
constexpr uint32_t kStatOr = 1u << 19;
constexpr uint32_t kStatRdrf = 1u << 21;
constexpr uint32_t kStatTc = 1u << 22;
constexpr uint32_t kStatTdre = 1u << 23;
constexpr uint32_t kCtrlRe = 1u << 18;
constexpr uint32_t kCtrlTe = 1u << 19;
} // namespace

Lpuart::Lpuart(std::string instance, Timeline& timeline, const ClockTree& clocks)
    : RegisterBlock(std::move(instance), "LPUART"), timeline_(timeline), clocks_(clocks)
{
}

void Lpuart::onReset()
{
    txBufferFull_ = txShifting_ = rxFull_ = rxInFlight_ = noClockReported_ = false;
    foundEmpty_ = false;
}

double Lpuart::effectiveBaud() const
{
    const uint32_t sbr = field("BAUD", 0, 13);
    const uint32_t osr = field("BAUD", 24, 5) + 1u;
    const uint32_t clock = clocks_.lpuart0Clock();
    if (sbr == 0 || clock == 0) {
        return 0.0;
    }
    return static_cast<double>(clock) / (static_cast<double>(osr) * sbr);
}

FrameFormat Lpuart::frameFormat() const
{
    FrameFormat f;
    f.dataBits = field("BAUD", 29, 1) != 0 ? 10u : (field("CTRL", 4, 1) != 0 ? 9u : 8u);
    f.parity = field("CTRL", 1, 1) != 0;
    f.oddParity = field("CTRL", 0, 1) != 0;
    f.stopBits = field("BAUD", 13, 1) != 0 ? 2u : 1u;
    return f;
}

double Lpuart::bitCycles() const
{
    const double baud = effectiveBaud();
    return baud > 0.0 ? clocks_.coreClock() / baud : 0.0;
}

// The flags come from the line state; a look at an empty receiver starts a byte waiting on demand.
uint32_t Lpuart::readStatus(uint32_t raw)
{
    uint32_t stat = raw & ~(kStatTdre | kStatTc | kStatRdrf);
    if (transmitterEnabled() && !txBufferFull_) {
        stat |= kStatTdre;
    }
    if (!transmitterEnabled() || transmitIdle()) {
        stat |= kStatTc;
    }
    if (rxFull_) {
        stat |= kStatRdrf;
        foundEmpty_ = false;
        return stat;
    }
    if (timing_ == InputTiming::OnDemand) {
        startReceive();
    }
    foundEmpty_ = receiverEnabled() && !rxInFlight_;
    return stat;
}

uint32_t Lpuart::onRead(const Slot& slot)
{
    if (slot.info->name == "STAT") {
        return readStatus(slot.value);
    }
    foundEmpty_ = false;
    if (slot.info->name == "DATA") {
        rxFull_ = false;
        return rxData_;
    }
    return slot.value;
}

void Lpuart::onWrite(Slot& slot, uint32_t previous)
{
    foundEmpty_ = false;
    if (slot.info->name == "DATA") {
        if (!transmitterEnabled()) {
            guestError("DATA written with the transmitter disabled; the character is dropped");
            return;
        }
        if (txBufferFull_) {
            guestError("DATA written while TDRE is clear; the earlier character is overwritten");
        }
        txBuffer_ = static_cast<uint8_t>(slot.value);
        txBufferFull_ = true;
        startTransmit();
        return;
    }
    if (slot.info->name == "CTRL") {
        if ((slot.value & ~previous) & kCtrlRe) {
            startReceive();
        }
        if ((slot.value & ~previous) & kCtrlTe) {
            startTransmit();
        }
    }
}

void Lpuart::startTransmit()
{
    if (txShifting_ || !txBufferFull_ || !transmitterEnabled()) {
        return;
    }
    const double bit = bitCycles();
    if (bit <= 0.0) {
        if (!noClockReported_) {
            noClockReported_ = true;
            guestError("transmitter has no functional clock or SBR is 0; nothing leaves the pin");
        }
        return;
    }
    const uint8_t byte = txBuffer_;
    txBufferFull_ = false;
    txShifting_ = true;
    const FrameFormat format = frameFormat();
    if (lineObserver_) {
        lineObserver_(LineFrame{true, byte, format, timeline_.now(), bit});
    }
    const auto duration = static_cast<Cycles>(std::llround(bit * format.bits()));
    timeline_.scheduleIn(duration, [this, byte] {
        txShifting_ = false;
        ++bytesTransmitted_;
        if (sink_) {
            sink_(byte);
        }
        startTransmit();
    });
}

void Lpuart::queueInput(const uint8_t* data, size_t size)
{
    input_.insert(input_.end(), data, data + size);
    startReceive();
}

// Starts the next character on the receive line when the line, the receiver and (on demand) the
// data register allow it.
void Lpuart::startReceive()
{
    if (rxInFlight_ || !receiverEnabled()) {
        return;
    }
    if (timing_ == InputTiming::OnDemand && (rxFull_ || input_.empty())) {
        return; // the common case of a poll, before the clock tree is asked anything
    }
    const double bit = bitCycles();
    if (bit <= 0.0) {
        return;
    }
    if (input_.empty() && lineIdle_) {
        lineIdle_();
    }
    if (input_.empty()) {
        return;
    }
    const uint8_t byte = input_.front();
    input_.pop_front();
    rxInFlight_ = true;
    const FrameFormat format = frameFormat();
    if (lineObserver_) {
        lineObserver_(LineFrame{false, byte, format, timeline_.now(), bit});
    }
    timeline_.scheduleIn(static_cast<Cycles>(std::llround(bit * format.bits())),
                         [this, byte] { completeReceive(byte); });
}

void Lpuart::completeReceive(uint8_t byte)
{
    rxInFlight_ = false;
    if (!receiverEnabled()) {
        guestError("character arrived with the receiver disabled and is lost");
    } else if (rxFull_ || (value("STAT") & kStatOr) != 0) {
        // No FIFO, and while OR stays set the receiver stores nothing more.
        ++overruns_;
        slot("STAT").value |= kStatOr;
    } else {
        rxData_ = byte;
        rxFull_ = true;
        ++bytesReceived_;
    }
    startReceive();
}

} // namespace mulcon::model
