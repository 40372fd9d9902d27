// The QT21H6 as a whole: memories, peripherals wired to the bus with their clock gates, the clock
// tree and one timeline. The simulator core and the host tests both drive this object.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bus.h"
#include "clock_generator.h"
#include "clock_tree.h"
#include "interrupt_controller.h"
#include "lpuart.h"
#include "oscillator.h"
#include "port.h"
#include "power_mode.h"
#include "system_control.h"
#include "system_integration.h"
#include "systick.h"
#include "timeline.h"

namespace mulcon::model {

class Device {
public:
    static constexpr uint32_t kFlashBase = 0x00000000u;
    static constexpr uint32_t kFlashSize = 0x8000u;

    Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Every peripheral to its reset state, time to 0. The memories keep their contents.
    void reset();

    Timeline& timeline() { return timeline_; }
    Bus& bus() { return bus_; }
    const ClockTree& clocks() const { return clocks_; }
    SystemIntegration& sim() { return sim_; }
    PowerMode& smc() { return smc_; }
    ClockGenerator& mcg() { return mcg_; }
    Oscillator& osc() { return osc_; }
    Port& porta() { return porta_; }
    Port& portb() { return portb_; }
    Lpuart& lpuart0() { return lpuart0_; }
    SysTickTimer& systick() { return systick_; }
    SystemControl& scb() { return scb_; }
    InterruptController& nvic() { return nvic_; }

    // The flash array the core executes from (the core keeps the RAM in its own pages).
    std::array<uint8_t, kFlashSize>& flash() { return flash_; }

    // PRIMASK as the host build's interrupt primitives set it (the simulator core keeps the CPU's).
    bool primask() const { return primask_; }
    void setPrimask(bool masked) { primask_ = masked; }

    // Model-level errors of the firmware (undescribed offsets, wrong widths, lost characters).
    const std::vector<std::string>& guestErrors() const { return guestErrors_; }
    void setGuestErrorSink(std::function<void(const std::string&)> sink) { guestErrorSink_ = std::move(sink); }

private:
    std::array<RegisterBlock*, 10> blocks();
    void wire();
    void guestError(const std::string& text);

    Timeline timeline_;
    Bus bus_;
    SystemIntegration sim_;
    PowerMode smc_;
    Oscillator osc_;
    ClockGenerator mcg_;
    ClockTree clocks_;
    Port porta_{"PORTA"};
    Port portb_{"PORTB"};
    Lpuart lpuart0_;
    SysTickTimer systick_;
    SystemControl scb_;
    InterruptController nvic_;
    std::array<uint8_t, kFlashSize> flash_{};
    bool primask_ = false;
    std::vector<std::string> guestErrors_;
    std::function<void(const std::string&)> guestErrorSink_;
};

}  // namespace mulcon::model
