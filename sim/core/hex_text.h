// Addresses and register values as the simulator's messages print them: 0x and at least eight
// upper-case hex digits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace mulcon::sim {

inline std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace mulcon::sim
