#include "lpuart.h"

#include <cmath>

namespace mulcon::model {

Lpuart::Lpuart(Instance instance, Timeline& timeline, const ClockTree& clocks)
    : RegisterBlock(instance), timeline_(timeline), clocks_(clocks)
{
}

void Lpuart::assignState(const Lpuart& from)
{
    RegisterBlock::assignState(from);
    input_ = from.input_; // into the room the queue has
    inputTaken_ = from.inputTaken_;
    txBufferFull_ = from.txBufferFull_;
    txBuffer_ = from.txBuffer_;
    txShifting_ = from.txShifting_;
    rxFull_ = from.rxFull_;
    rxData_ = from.rxData_;
    rxInFlight_ = from.rxInFlight_;
    foundEmpty_ = from.foundEmpty_;
    character_ = from.character_;
    noClockReported_ = from.noClockReported_;
    bytesReceived_ = from.bytesReceived_;
    bytesTransmitted_ = from.bytesTransmitted_;
    overruns_ = from.overruns_;
}

void Lpuart::onReset()
{
    txBufferFull_ = txShifting_ = rxFull_ = rxInFlight_ = noClockReported_ = false;
    foundEmpty_ = false;
}

double Lpuart::computeBaud() const
{
    const uint32_t sbr = field(field::LPUART_BAUD_SBR);
    const uint32_t osr = field(field::LPUART_BAUD_OSR) + 1u;
    const uint32_t clock = clocks_.lpuart0Clock();
    if (sbr == 0 || clock == 0) {
        return 0.0;
    }
    return static_cast<double>(clock) / (static_cast<double>(osr) * sbr);
}

FrameFormat Lpuart::frameFormat() const
{
    FrameFormat f;
    f.dataBits = field(field::LPUART_BAUD_M10) != 0 ? 10u : (field(field::LPUART_CTRL_M) != 0 ? 9u : 8u);
    f.parity = field(field::LPUART_CTRL_PE) != 0;
    f.oddParity = field(field::LPUART_CTRL_PT) != 0;
    f.stopBits = field(field::LPUART_BAUD_SBNS) != 0 ? 2u : 1u;
    return f;
}

void Lpuart::takeCharacterTiming() const
{
    const double baud = computeBaud();
    const double bit = baud > 0.0 ? clocks_.coreClock() / baud : 0.0;
    const FrameFormat format = frameFormat();
    character_ = CharacterTiming{clocks_.changes(),
                                 value(Reg::LPUART_BAUD),
                                 value(Reg::LPUART_CTRL),
                                 baud,
                                 bit,
                                 format,
                                 static_cast<Cycles>(std::llround(bit * format.bits()))};
}

// The flags come from the line state.
inline uint32_t Lpuart::status() const
{
    const bool transmitter = transmitterEnabled();
    uint32_t stat = value(Reg::LPUART_STAT);
    stat = field::LPUART_STAT_TDRE.insert(stat, transmitter && !txBufferFull_ ? 1 : 0);
    stat = field::LPUART_STAT_TC.insert(stat, !transmitter || transmitIdle() ? 1 : 0);
    return field::LPUART_STAT_RDRF.insert(stat, rxFull_ ? 1 : 0);
}

// Inlined into the direct reads, where `reg` is a constant.
[[gnu::always_inline]] inline uint32_t Lpuart::present(Reg reg, uint32_t index) const
{
    switch (reg) {
    case Reg::LPUART_STAT:
        return status();
    case Reg::LPUART_DATA:
        return rxData_;
    default:
        return value(reg, index);
    }
}

// A look at an empty receiver starts a byte waiting on demand; reading DATA empties the receiver.
[[gnu::always_inline]] inline void Lpuart::afterRead(Reg reg, uint32_t index)
{
    (void)index;
    foundEmpty_ = false;
    if (reg == Reg::LPUART_DATA) {
        rxFull_ = false;
        return;
    }
    if (reg != Reg::LPUART_STAT || rxFull_) {
        return;
    }
    if (timing_ == InputTiming::OnDemand) {
        startReceive();
    }
    foundEmpty_ = receiverEnabled() && !rxInFlight_;
}

[[gnu::always_inline]] inline void Lpuart::onWrite(Reg reg, uint32_t index, uint32_t written, uint32_t previous)
{
    (void)index;
    foundEmpty_ = false;
    switch (reg) {
    case Reg::LPUART_DATA:
        if (!transmitterEnabled()) {
            guestError("written with the transmitter disabled; the character is dropped");
            return;
        }
        if (txBufferFull_) {
            guestError("written while TDRE is clear; the earlier character is overwritten");
        }
        txBuffer_ = static_cast<uint8_t>(field::LPUART_DATA_RT.extract(written));
        txBufferFull_ = true;
        startTransmit();
        return;
    case Reg::LPUART_CTRL: {
        const uint32_t enabled = value(reg) & ~previous;
        if (field::LPUART_CTRL_RE.extract(enabled) != 0) {
            startReceive();
        }
        if (field::LPUART_CTRL_TE.extract(enabled) != 0) {
            startTransmit();
        }
        return;
    }
    default:
        return;
    }
}

void Lpuart::startTransmit()
{
    if (txShifting_ || !txBufferFull_ || !transmitterEnabled()) {
        return;
    }
    const CharacterTiming& timing = characterTiming();
    const double bit = timing.bitCycles;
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
    if (lineObserver_) {
        lineObserver_(LineFrame{true, byte, timing.format, timeline_.now(), bit});
    }
    timeline_.scheduleIn(timing.frameCycles, [this, byte] {
        txShifting_ = false;
        ++bytesTransmitted_;
        if (!pins_.tx.selected()) {
            if (pins_.lost) {
                pins_.lost(byte);
            }
        } else if (sink_) {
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

void Lpuart::startReceiving()
{
    if (!receiverEnabled() || !rxRouted()) {
        return;
    }
    if (characterTiming().bitCycles <= 0.0) {
        return;
    }
    if (pendingInput() == 0 && lineIdle_) {
        lineIdle_();
    }
    if (pendingInput() == 0) {
        return;
    }
    const uint8_t byte = input_[inputTaken_++];
    if (inputTaken_ == input_.size()) {
        input_.clear();
        inputTaken_ = 0;
    }
    rxInFlight_ = true;
    const CharacterTiming& timing = characterTiming();
    if (lineObserver_) {
        lineObserver_(LineFrame{false, byte, timing.format, timeline_.now(), timing.bitCycles});
    }
    timeline_.scheduleIn(timing.frameCycles, [this, byte] { completeReceive(byte); });
}

void Lpuart::completeReceive(uint8_t byte)
{
    rxInFlight_ = false;
    if (!receiverEnabled()) {
        guestError("character arrived with the receiver disabled and is lost");
    } else if (rxFull_ || field(field::LPUART_STAT_OR) != 0) {
        // No FIFO, and while OR stays set the receiver stores nothing more.
        ++overruns_;
        setField(field::LPUART_STAT_OR, 1);
    } else {
        rxData_ = byte;
        rxFull_ = true;
        ++bytesReceived_;
    }
    startReceive();
}

// Defined here, where present() and afterRead() can be inlined into the direct read.
RegisterBlock::DirectRead Lpuart::directReader(Reg reg) const
{
    switch (reg) {
    case Reg::LPUART_STAT:
        return &readAs<Lpuart, Reg::LPUART_STAT>;
    case Reg::LPUART_DATA:
        return &readAs<Lpuart, Reg::LPUART_DATA>;
    default:
        return nullptr;
    }
}

RegisterBlock::DirectWrite Lpuart::directWriter(Reg reg) const
{
    return reg == Reg::LPUART_DATA ? &writeAs<Lpuart, Reg::LPUART_DATA> : nullptr;
}

bool Lpuart::directReadRepeats(uint32_t offset) const
{
    return offset == registerInfo(Reg::LPUART_STAT).offset;
}

} // namespace mulcon::model
