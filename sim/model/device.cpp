#include "device.h"

#include <stdexcept>

namespace mulcon::model {

Device::Device()
    : mcg_(timeline_, [this] { return osc_.externalReferenceEnabled(); }), clocks_(sim_, mcg_, osc_),
      lpuart0_(Instance::LPUART0_, timeline_, clocks_), systick_(timeline_, clocks_)
{
    flash_.fill(0xFF);
    wire();
}

bool Device::routed(const PinFunction& function) const
{
    const RegisterBlock& port = *blocks_[static_cast<size_t>(function.port)];
    return port.field(field::PORT_PCR_MUX, function.pin) == function.mux;
}

bool Device::lpuart0RxRouted() const
{
    return routed(pin::LPUART0_RX) && sim_.field(field::SIM_SOPT5_LPUART0RXSRC) == 0;
}

// Each instance of the topology table to its model: mapped at its base with its clock gate.
void Device::wire()
{
    RegisterBlock* const models[] = {&sim_, &porta_, &portb_, &lpuart0_, &mcg_, &osc_, &smc_, &systick_, &nvic_, &scb_};
    for (RegisterBlock* model : models) {
        blocks_[static_cast<size_t>(model->id())] = model;
    }
    for (const InstanceInfo& info : allInstances()) {
        RegisterBlock* model = blocks_[static_cast<size_t>(&info - allInstances().data())];
        if (model == nullptr) {
            throw std::logic_error("an instance of the topology has no model");
        }
        bus_.map(info.region.base, info.region.size, *model, &sim_, info.gate);
        model->setGuestErrorSink([this](GuestError error) { bus_.reportGuestError(std::move(error)); });
    }
    bus_.setGuestErrorSink([this](GuestError error) { guestError(std::move(error)); });

    osc_.setWriteListener([this] { mcg_.oscillatorRequestChanged(); });
    systick_.setRequestHandler([this] { scb_.setSysTickPending(true); });
    const auto pinSelection = [this](const PinFunction& function) {
        return Lpuart::Selection{&blocks_[static_cast<size_t>(function.port)]->stored(Reg::PORT_PCR, function.pin),
                                 field::PORT_PCR_MUX, function.mux};
    };
    lpuart0_.setPins(Lpuart::Pins{pinSelection(pin::LPUART0_TX), pinSelection(pin::LPUART0_RX),
                                  Lpuart::Selection{&sim_.stored(Reg::SIM_SOPT5), field::SIM_SOPT5_LPUART0RXSRC, 0},
                                  [this](uint8_t) {
                                      if (!outputLostNoticed_) {
                                          outputLostNoticed_ = true;
                                          notice("LPUART0: output lost, PTB1 is not routed to LPUART0 TX "
                                                 "(PORTB_PCR1.MUX is not 2)");
                                      }
                                  }});
    blocks_[static_cast<size_t>(pin::LPUART0_RX.port)]->setWriteListener([this] { lpuart0_.routingChanged(); });
    sim_.setWriteListener([this] { lpuart0_.routingChanged(); });
}

void Device::guestError(GuestError error)
{
    // Once per register and PC (and, for a misuse, per kind of misuse).
    const std::string detail = error.kind == GuestErrorKind::Behaviour ? error.detail : std::string();
    if (!reported_
             .emplace(error.instance, error.reg.empty() ? std::to_string(error.offset) : error.reg, error.pc,
                      error.kind, detail)
             .second) {
        return;
    }
    guestErrors_.push_back(error.text());
    if (guestErrorReporter_) {
        guestErrorReporter_(error);
    }
}

void Device::notice(const std::string& text)
{
    notices_.push_back(text);
    if (noticeSink_) {
        noticeSink_(text);
    }
}

void Device::reset()
{
    timeline_.reset();
    for (RegisterBlock* block : blocks_) {
        block->reset();
    }
    primask_ = false;
    outputLostNoticed_ = false;
    bus_.forgetDirectPaths();
}

} // namespace mulcon::model
