// The core's window on the peripherals and the system region: each access at its own cycle, with
// the events due before it first, and the run ended where what is pending may have changed. A read
// that shows the firmware only waits (for input, or for what nothing can change) is kept for the run
// loop to settle after the instruction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "console_bridge.h"
#include "cpu_core.h"
#include "device.h"
#include "idle_detector.h"
#include "run_clock.h"

namespace mulcon::sim {

class PeripheralBus final : public CoreBus {
  public:
    // A poll of `address` by the instruction at `pc` that nothing can satisfy.
    struct Stall {
        uint32_t pc = 0;
        uint32_t address = 0;
    };

    PeripheralBus(CpuCore& core, model::Device& device, RunClock& clock, IdleDetector& idle, ConsoleBridge& console)
        : core_(core), device_(device), clock_(clock), idle_(idle), console_(console)
    {
    }

    bool read(uint32_t address, unsigned bytes, uint32_t pc, uint32_t& value, std::string& cause) override;
    bool write(uint32_t address, unsigned bytes, uint32_t value, uint32_t pc, std::string& cause) override;
    CompiledAccess compiledAccess() const override;

    // What the last run of the core left to settle; each is answered once. Asked after every
    // slice: inline.
    bool toSettle() const { return inputWait_ || stall_.has_value(); }
    bool takeInputWait() { return std::exchange(inputWait_, false); }
    std::optional<Stall> takeStall() { return stall_ ? std::exchange(stall_, std::nullopt) : std::nullopt; }
    void clear();

  private:
    // Most accesses leave the run's end where it is: the core is asked only when it moves.
    void limitRun(uint64_t until)
    {
        if (until < core_.runLimit()) {
            core_.limitRun(until);
        }
    }
    void waiting(bool input, uint32_t pc, uint32_t address);
    // False, with the cause of the refusal of an unprivileged access to the system region.
    [[gnu::cold, gnu::noinline]] static bool refuse(uint32_t address, bool write, std::string& cause);
    // A read the peripheral answers directly, taken where it was the last read of its slot, valid
    // while the bus's route epoch stays (the bus's read is not entered again).
    struct alignas(64) RepeatedRead {
        uint32_t address = 0;
        unsigned bytes = 0; // 0: empty
        uint64_t epoch = 0;
        bool system = false;   // in the system region (privilege is checked before)
        bool rdrfOnly = false; // a look at the receiver's full flag alone
        model::Bus::DirectPath path;
    };
    static size_t repeatSlot(uint32_t address) { return model::Bus::cacheSlot(address, kRepeated); }
    template <bool Due>
    [[gnu::always_inline]] bool readPolled(uint32_t address, unsigned bytes, uint32_t pc, uint32_t& value,
                                           std::string& cause);
    // A read with events due at its cycle: they run first.
    [[gnu::noinline]] bool readAfterEvents(uint32_t address, unsigned bytes, uint32_t pc, uint32_t& value,
                                           std::string& cause);
    [[gnu::noinline]] bool readRouted(uint32_t address, unsigned bytes, uint32_t pc, uint32_t& value,
                                      std::string& cause, bool due);
    void noteRepeatable(uint32_t address, unsigned bytes);
    [[gnu::always_inline]] bool settle(uint32_t pc, uint32_t address, uint32_t value, bool rdrfOnly);
    [[gnu::cold, gnu::noinline]] std::string faultCause(const model::BusFault& fault) const;

    CpuCore& core_;
    model::Device& device_;
    RunClock& clock_;
    IdleDetector& idle_;
    ConsoleBridge& console_;
    static constexpr size_t kRepeated = 8;
    std::array<RepeatedRead, kRepeated> repeated_{};
    bool inputWait_ = false;
    std::optional<Stall> stall_;
};

} // namespace mulcon::sim
