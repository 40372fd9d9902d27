// LPUART0: character timing from the clock tree and BAUD, a transmit data register in front of a
// shifter, and a receive data register without FIFO: a character that completes while RDRF is set
// is lost and sets OR, and so is every character that completes while OR stays set.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "clock_tree.h"
#include "register_block.h"
#include "timeline.h"

namespace mulcon::model {

// How one character is framed on the line, as BAUD and CTRL give it.
struct FrameFormat {
    uint32_t dataBits; // 8, 9 or 10, parity included
    bool parity;
    bool oddParity;
    uint32_t stopBits; // 1 or 2
    uint32_t bits() const { return 1 + dataBits + stopBits; }
};

// One character on a line: its first (start) bit begins at `start`, each bit lasts `bitCycles`.
struct LineFrame {
    bool transmit;
    uint16_t data;
    FrameFormat format;
    Cycles start;
    double bitCycles;
};

enum class InputTiming : uint8_t {
    OnDemand, // a queued byte starts when the receiver is empty and enabled
    LineRate, // queued bytes follow each other at the line rate, read or not
};

class Lpuart final : public RegisterBlock {
  public:
    Lpuart(Instance instance, Timeline& timeline, const ClockTree& clocks);

    // The line rate BAUD gives with the current functional clock; 0 without a clock.
    double effectiveBaud() const { return characterTiming().baud; }
    FrameFormat frameFormat() const;

    // Host side of the receive line: bytes the far end sends. On demand, each waits until the
    // receiver is enabled and empty (it starts at once when it is, or at the firmware's next look
    // at STAT); at the line rate they go back to back as soon as the receiver is enabled.
    void queueInput(const uint8_t* data, size_t size);
    size_t pendingInput() const { return input_.size() - inputTaken_; }
    void setInputTiming(InputTiming timing) { timing_ = timing; }
    InputTiming inputTiming() const { return timing_; }
    // Line rate only: called when the line could carry the next character and none is queued, so
    // the host can send more.
    void setLineIdleHandler(std::function<void()> handler) { lineIdle_ = std::move(handler); }

    // The firmware's last access here was a STAT read that found the receiver enabled and empty
    // with nothing arriving. Repeated, it is a wait for input, unless it can be a wait for the
    // transmitter (see transmitterSettled).
    bool foundReceiverEmpty() const { return foundEmpty_; }
    // The transmitter is enabled and has nothing to send: TDRE and TC read 1 and stay so.
    bool transmitterSettled() const { return transmitterEnabled() && transmitIdle(); }
    bool receiveIdle() const { return !rxInFlight_; }
    bool transmitIdle() const { return !txBufferFull_ && !txShifting_; }

    // Host side of the transmit line: every completed character that leaves a routed pin.
    void setTransmitSink(std::function<void(uint8_t)> sink) { sink_ = std::move(sink); }

    // The pins: whether the transmitter's output reaches its pin, whether the receive pin reaches
    // the receiver. Unrouted output is lost (`lost` is told of each character); unrouted input
    // waits as it does for a disabled receiver. Without routing both lines are connected.
    //
    // Each condition is a field of a register word that stays where it is for the device's life (a
    // pin's MUX, the receiver's source), looked at as each character completes.
    struct Selection {
        const uint32_t* word = nullptr; // null: always selected
        Field field{};
        uint32_t selects = 0; // the field's value that selects this line
        bool selected() const { return word == nullptr || field.extract(*word) == selects; }
    };
    struct Pins {
        Selection tx;
        Selection rx;
        Selection rxSource;
        std::function<void(uint8_t)> lost;
    };
    void setPins(Pins pins) { pins_ = std::move(pins); }
    // The routing changed: input waiting for the pin may start.
    void routingChanged() { startReceive(); }
    // Every character as it starts on either line (for waveform traces).
    void setLineObserver(std::function<void(const LineFrame&)> observer) { lineObserver_ = std::move(observer); }

    uint64_t bytesReceived() const { return bytesReceived_; }
    uint64_t bytesTransmitted() const { return bytesTransmitted_; }
    uint64_t overruns() const { return overruns_; }

    // The state of `from` (a snapshot of this model): the registers, the line and the input queue,
    // not the wiring (sinks, observers, pins) nor the input timing, a setting.
    void assignState(const Lpuart& from);

  protected:
    uint32_t present(Reg reg, uint32_t index) const override;
    void afterRead(Reg reg, uint32_t index) override;
    // STAT, the register polls wait on, and DATA, read after each look that finds a character and
    // written with each character sent.
    DirectRead directReader(Reg reg) const override;
    DirectWrite directWriter(Reg reg) const override;
    // STAT's flags follow writes, DATA reads and the line's events; a look at it starts what it
    // starts (an on-demand character, the empty receiver found) the first time.
    bool directReadRepeats(uint32_t offset) const override;
    void onWrite(Reg reg, uint32_t index, uint32_t written, uint32_t previous) override;
    void onReset() override;

  private:
    friend class RegisterBlock; // its direct accesses call present(), afterRead() and onWrite() (final: no dispatch)

    bool transmitterEnabled() const { return field(field::LPUART_CTRL_TE) != 0; }
    bool receiverEnabled() const { return field(field::LPUART_CTRL_RE) != 0; }
    bool rxRouted() const { return pins_.rx.selected() && pins_.rxSource.selected(); }
    double computeBaud() const;
    // A character's timing as the clock tree, BAUD and CTRL give it, taken again only after one of
    // them changed: every character asks, and the clock tree is computed through several registers.
    struct CharacterTiming {
        uint64_t clockChanges = ~uint64_t{0}; // the clock tree's count at the taking
        uint32_t baudRegister = 0;
        uint32_t ctrlRegister = 0;
        double baud = 0.0;      // 0: no functional clock
        double bitCycles = 0.0; // ... also 0
        FrameFormat format{};
        Cycles frameCycles = 0;
    };
    const CharacterTiming& characterTiming() const
    {
        if (character_.clockChanges != clocks_.changes() || character_.baudRegister != value(Reg::LPUART_BAUD) ||
            character_.ctrlRegister != value(Reg::LPUART_CTRL)) {
            takeCharacterTiming();
        }
        return character_;
    }
    void takeCharacterTiming() const;
    [[gnu::always_inline]] uint32_t status() const; // every STAT read
    void startTransmit();
    // Starts the next character on the receive line when the line, the receiver and (on demand)
    // the data register allow it.
    void startReceive()
    {
        if (rxInFlight_ || (timing_ == InputTiming::OnDemand && (rxFull_ || input_.empty()))) {
            return; // the common case of a poll, before the registers and pins are asked anything
        }
        startReceiving();
    }
    void startReceiving();
    void completeReceive(uint8_t byte);

    // The wiring and the setting.
    Timeline& timeline_;
    const ClockTree& clocks_;
    InputTiming timing_ = InputTiming::OnDemand;
    std::function<void()> lineIdle_;
    std::function<void(uint8_t)> sink_;
    std::function<void(const LineFrame&)> lineObserver_;
    Pins pins_;

    // The state, all of it in assignState.
    // Queued bytes from inputTaken_ on, emptied whenever all are taken: a copy of an empty queue
    // (a snapshot's) allocates nothing.
    std::vector<uint8_t> input_;
    size_t inputTaken_ = 0;
    bool txBufferFull_ = false;
    uint8_t txBuffer_ = 0;
    bool txShifting_ = false;
    bool rxFull_ = false;
    uint8_t rxData_ = 0;
    bool rxInFlight_ = false;
    bool foundEmpty_ = false;
    mutable CharacterTiming character_;
    bool noClockReported_ = false;
    uint64_t bytesReceived_ = 0;
    uint64_t bytesTransmitted_ = 0;
    uint64_t overruns_ = 0;
};

} // namespace mulcon::model
