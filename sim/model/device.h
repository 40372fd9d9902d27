// The QT21H6 as a whole: memories, peripherals wired to the bus with their clock gates, the clock
// tree and one timeline. The simulator core and the host tests both drive this object.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>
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
    static constexpr uint32_t kFlashBase = memory::FLASH.base;
    static constexpr uint32_t kFlashSize = memory::FLASH.size;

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
    // The model of an instance of the topology table.
    RegisterBlock& block(Instance instance) { return *blocks_[static_cast<size_t>(instance)]; }

    // The flash array the core executes from (the core keeps the RAM in its own pages).
    std::array<uint8_t, kFlashSize>& flash() { return flash_; }

    // PRIMASK as the host build's interrupt primitives set it (the simulator core keeps the CPU's).
    bool primask() const { return primask_; }
    void setPrimask(bool masked) { primask_ = masked; }

    // Guest errors of the firmware (unmodelled registers, wrong widths, bits of no field, BFI data
    // wider than its field, misuse of a peripheral), each reported once per register and PC: as
    // text in guestErrors() and to the reporter.
    const std::vector<std::string>& guestErrors() const { return guestErrors_; }
    void setGuestErrorReporter(std::function<void(const GuestError&)> reporter)
    {
        guestErrorReporter_ = std::move(reporter);
    }
    // Strict: a guest error makes its access a bus fault.
    void setStrict(bool strict) { bus_.setStrict(strict); }

    // One-line notices of what the chip does silently (output lost on an unrouted pin), each once.
    const std::vector<std::string>& notices() const { return notices_; }
    void setNoticeSink(std::function<void(const std::string&)> sink) { noticeSink_ = std::move(sink); }

    // Whether a signal is on its pin (the pin's MUX selects it); LPUART0's receiver takes its pin
    // only while SOPT5.LPUART0RXSRC is 0.
    bool routed(const PinFunction& function) const;
    bool lpuart0TxRouted() const { return routed(pin::LPUART0_TX); }
    bool lpuart0RxRouted() const;

  private:
    void wire();
    void guestError(GuestError error);
    void notice(const std::string& text);

    Timeline timeline_;
    Bus bus_;
    SystemIntegration sim_;
    PowerMode smc_;
    Oscillator osc_;
    ClockGenerator mcg_;
    ClockTree clocks_;
    Port porta_{Instance::PORTA_};
    Port portb_{Instance::PORTB_};
    Lpuart lpuart0_;
    SysTickTimer systick_;
    SystemControl scb_;
    InterruptController nvic_;
    std::array<uint8_t, kFlashSize> flash_{};
    bool primask_ = false;
    std::array<RegisterBlock*, kInstanceCount> blocks_{};
    std::vector<std::string> guestErrors_;
    std::set<std::tuple<std::string, std::string, uint32_t, GuestErrorKind, std::string>> reported_;
    std::function<void(const GuestError&)> guestErrorReporter_;
    std::vector<std::string> notices_;
    bool outputLostNoticed_ = false;
    std::function<void(const std::string&)> noticeSink_;
};

} // namespace mulcon::model
