// Pin presets for host tests of console traffic: the model delivers only what leaves a routed pin.
#pragma once

#include "device.h"

namespace mulcon::test {

// LPUART0 on its pins as bring-up routes them: TX on PTB1, RX on PTB2 (SOPT5 keeps the pin source).
inline void presetConsolePins(model::Device& device)
{
    device.portb().setField(model::field::PORT_PCR_MUX, model::Device::kLpuart0PinMux, model::Device::kLpuart0TxPin);
    device.portb().setField(model::field::PORT_PCR_MUX, model::Device::kLpuart0PinMux, model::Device::kLpuart0RxPin);
}

} // namespace mulcon::test
