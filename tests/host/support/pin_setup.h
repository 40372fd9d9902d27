// Pin presets for host tests of console traffic: the model delivers only what leaves a routed pin.
#pragma once

#include "device.h"

namespace mulcon::test {

// LPUART0 on its pins as bring-up routes them: TX on PTB1, RX on PTB2 (SOPT5 keeps the pin source).
inline void presetConsolePins(model::Device& device)
{
    for (const model::PinFunction& function : {model::pin::LPUART0_TX, model::pin::LPUART0_RX}) {
        device.block(function.port).setField(model::field::PORT_PCR_MUX, function.mux, function.pin);
    }
}

} // namespace mulcon::test
