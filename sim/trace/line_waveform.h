// The levels one character puts on an LPUART line, one per bit time, as BAUD and CTRL frame it.
#pragma once

#include <cstdint>
#include <vector>

#include "lpuart.h"

namespace mulcon::trace {

// Start bit (low), the data bits LSB first, the parity bit when enabled (it takes the place of the
// most significant of `format.dataBits`), then the stop bits (high, as the idle line).
std::vector<bool> characterBits(const model::FrameFormat& format, uint16_t data);

} // namespace mulcon::trace
