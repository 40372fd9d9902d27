// The waveform of a run as a VCD file in simulated nanoseconds: the LPUART0 lines on the PORTB pins
// that carry them while PORT routes them there (MUX alternative 2: PTB1 is LPUART0_TX, PTB2 is
// LPUART0_RX; any other MUX value leaves the pin undriven), the SysTick exception (high from each
// entry to its return), the active exception number (IPSR) and PRIMASK.
//
// The trace only reads the device: it schedules nothing on the timeline and makes no bus access, so
// a run gives the same output and the same cycle counts with or without it. It takes the time of
// each core event from the timeline, which the core keeps at the current cycle when it calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cycle_time.h"
#include "device.h"
#include "machine.h"
#include "vcd_writer.h"

namespace mulcon::trace {

class VcdTrace : public sim::CoreObserver {
  public:
    // Attached to a device just out of reset; takes the LPUART's line observer. A later system reset
    // (the timeline starting again at 0) goes on in the same trace: the time runs on, a character
    // still on a line is cut, the exceptions and PRIMASK are cleared and the pins follow the reset
    // routing. `alongside`, when given, sees every call of the core too (the machine has one
    // observer).
    VcdTrace(model::Device& device, std::ostream& out, sim::CoreObserver* alongside = nullptr);
    ~VcdTrace() override;
    VcdTrace(const VcdTrace&) = delete;
    VcdTrace& operator=(const VcdTrace&) = delete;

    void exceptionEntered(uint32_t number, uint32_t returnAddress) override;
    void exceptionReturned(uint32_t number, uint32_t resumeAddress) override;
    void faultRaised(const sim::FaultRecord& fault) override;
    // A transaction may have changed the pin routing or the core clock.
    void busAccess(const model::Access& access, const std::string& fields, uint32_t pc) override;
    // After an instruction changed PRIMASK.
    void primaskChanged(bool masked) override;

    // The end of the run: the trace holds what the lines did up to now; a character still on the
    // line is cut where the run stopped. False when the file could not be written.
    bool finish();

    // The writer's size bound and its early stop (VcdWriter::limit).
    void limit(uint64_t bytes, std::function<void(const VcdWriter::Stop&)> onStop)
    {
        writer_.limit(bytes, std::move(onStop));
    }

  private:
    static constexpr uint32_t kIpsrBits = 6; // exception numbers 0 to 47 on this core

    struct Pin {
        uint32_t number;
        VcdWriter::Signal signal;
        bool routed;
        bool level; // of the line behind the pin, high when idle
    };
    enum PinIndex : size_t { kTxPin, kRxPin };

    bool routedToLpuart(uint32_t pin) const;
    Pin pinWire(uint32_t number, const std::string& name);
    uint64_t nanoseconds(double cycles) const;
    uint64_t sync();
    void restartAfterReset();
    void flushUpTo(uint64_t time);
    void showPin(uint64_t time, const Pin& pin);
    void showActiveException(uint64_t time);
    void lineFrame(const model::LineFrame& frame);

    model::Device& device_;
    sim::CoreObserver* alongside_;
    VcdWriter writer_;
    CycleTime time_;
    model::Cycles lastSeen_; // the timeline's time at the last look
    std::array<Pin, 2> pins_{};
    VcdWriter::Signal systick_;
    VcdWriter::Signal primask_;
    std::array<VcdWriter::Signal, kIpsrBits> ipsr_;
    std::vector<uint32_t> activeExceptions_;                         // innermost last
    std::multimap<uint64_t, std::pair<PinIndex, bool>> lineChanges_; // the characters' bits ahead of now
};

} // namespace mulcon::trace
