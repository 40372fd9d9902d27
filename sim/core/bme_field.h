// The field a decorated address of the bit-manipulation engine names (a BFI store or UBFX load, the
// two operations offered here): its lowest bit (address bits 27:23) and width (22:19, less one).
// For naming and classifying accesses; the bus performs them.
#pragma once

#include <cstdint>
#include <optional>

namespace mulcon::sim {

struct BmeField {
    uint32_t bit;
    uint32_t width;
};

// Nullopt when `address` is not a decorated one.
inline std::optional<BmeField> bmeField(uint32_t address)
{
    if ((address & 0xF0000000u) != 0x50000000u) {
        return std::nullopt;
    }
    return BmeField{(address >> 23) & 0x1Fu, ((address >> 19) & 0xFu) + 1u};
}

} // namespace mulcon::sim
