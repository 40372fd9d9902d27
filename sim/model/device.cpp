#include "device.h"

namespace mulcon::model {

Device::Device()
    : mcg_(timeline_, [this] { return osc_.externalReferenceEnabled(); }),
      clocks_(sim_, mcg_, osc_),
      lpuart0_("LPUART0", timeline_, clocks_),
      systick_(timeline_, clocks_)
{
    flash_.fill(0xFF);
    wire();
}

std::array<RegisterBlock*, 10> Device::blocks()
{
    return {&sim_, &smc_, &mcg_, &osc_, &porta_, &portb_, &lpuart0_, &systick_, &scb_, &nvic_};
}

void Device::wire()
{
    const auto gate = [this](uint32_t scgc, uint32_t bit) { return [this, scgc, bit] { return sim_.gateOn(scgc, bit); }; };
    bus_.map(0x40047000u, 0x2000u, sim_);
    bus_.map(0x4007E000u, 0x1000u, smc_);
    bus_.map(0x40064000u, 0x1000u, mcg_);
    bus_.map(0x40065000u, 0x1000u, osc_);
    bus_.map(0x40049000u, 0x1000u, porta_, gate(5, 9));
    bus_.map(0x4004A000u, 0x1000u, portb_, gate(5, 10));
    bus_.map(0x40054000u, 0x1000u, lpuart0_, gate(5, 20));
    bus_.map(0xE000E010u, 0x10u, systick_);
    bus_.map(0xE000E100u, 0x320u, nvic_);
    bus_.map(0xE000ED00u, 0x28u, scb_);

    osc_.setChangeListener([this] { mcg_.oscillatorRequestChanged(); });
    systick_.setRequestHandler([this] { scb_.setSysTickPending(true); });
    for (RegisterBlock* block : blocks()) {
        block->setGuestErrorSink([this](const std::string& text) { guestError(text); });
    }
}

void Device::guestError(const std::string& text)
{
    guestErrors_.push_back(text);
    if (guestErrorSink_) {
        guestErrorSink_(text);
    }
}

void Device::reset()
{
    timeline_.reset();
    for (RegisterBlock* block : blocks()) {
        block->reset();
    }
    primask_ = false;
}

}  // namespace mulcon::model
