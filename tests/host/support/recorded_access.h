// Expected bus transactions for the access recorder, named by the device header's registers and
// fields: bfi(MULCON_FIELD(MCG, MCG, C1, CLKS), 2) is the 8-bit BFI store that sets C1.CLKS to 2.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "QT21H6.h"
#include "bus.h"

namespace mulcon::model {
inline void PrintTo(const Access& access, std::ostream* os)
{
    *os << toString(access);
}
} // namespace mulcon::model

namespace mulcon::test {

using model::Access;
using model::AccessForm;

struct Field {
    uint32_t reg;      // register address
    uint32_t regWidth; // bits
    uint32_t bit;
    uint32_t width;
};

// The field NAME of register REG of the block at BASE, described in the table under BLOCK.
#define MULCON_FIELD(BASE, BLOCK, REG, NAME)                                                                           \
    (::mulcon::test::Field{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&(BASE)->REG)),                           \
                           static_cast<uint32_t>(sizeof((BASE)->REG) * 8u), BLOCK##_##REG##_##NAME##_SHIFT,            \
                           BLOCK##_##REG##_##NAME##_WIDTH})

inline uint32_t widthMask(uint32_t width)
{
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

inline uint32_t decorated(const Field& f)
{
    return BME_Address(reinterpret_cast<volatile const void*>(static_cast<uintptr_t>(f.reg)),
                       BME_BFI_MASK(f.bit, f.width));
}

// A BFI store of `value` into the field: the bus carries the value shifted into place.
inline Access bfi(const Field& f, uint32_t value)
{
    return Access{decorated(f), f.reg, f.regWidth, AccessForm::Bfi, true, (value << f.bit) & widthMask(f.regWidth)};
}

// A UBFX load of the field that returned `value`.
inline Access ubfx(const Field& f, uint32_t value)
{
    return Access{decorated(f), f.reg, f.regWidth, AccessForm::Ubfx, false, value};
}

inline Access plainRead(volatile const void* reg, uint32_t width, uint32_t value)
{
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reg));
    return Access{address, address, width, AccessForm::Plain, false, value};
}

inline Access plainWrite(volatile const void* reg, uint32_t width, uint32_t value)
{
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reg));
    return Access{address, address, width, AccessForm::Plain, true, value};
}

// The recorded accesses with the same address, form and direction as `like` (any value).
inline std::vector<Access> matching(const std::vector<Access>& recording, const Access& like)
{
    std::vector<Access> found;
    for (const Access& a : recording) {
        if (a.address == like.address && a.form == like.form && a.write == like.write) {
            found.push_back(a);
        }
    }
    return found;
}

} // namespace mulcon::test
