#include "line_waveform.h"

#include <bit>

namespace mulcon::trace {

std::vector<bool> characterBits(const model::FrameFormat& format, uint16_t data)
{
    const uint32_t payloadBits = format.dataBits - (format.parity ? 1u : 0u);
    const uint32_t payload = data & ((1u << payloadBits) - 1u);
    std::vector<bool> bits;
    bits.reserve(format.bits());
    bits.push_back(false);
    for (uint32_t i = 0; i < payloadBits; ++i) {
        bits.push_back(((payload >> i) & 1u) != 0);
    }
    if (format.parity) {
        // Even parity makes the count of ones in data and parity even, odd parity makes it odd.
        const bool odd = (std::popcount(payload) & 1) != 0;
        bits.push_back(odd != format.oddParity);
    }
    bits.insert(bits.end(), format.stopBits, true);
    return bits;
}

} // namespace mulcon::trace
