#include "instruction_generator.h"

#include <array>
#include <bit>

#include "unicorn_reference.h"

namespace mulcon::lockstep {

namespace {

// The special registers MRS and MSR name on ARMv6-M: APSR, IAPSR, EAPSR, XPSR, IPSR, EPSR,
// IEPSR, MSP, PSP, PRIMASK, CONTROL.
constexpr std::array<uint32_t, 11> kSpecialRegisters = {0, 1, 2, 3, 5, 6, 7, 8, 9, 16, 20};

bool validSpecial(uint32_t sysm)
{
    for (uint32_t valid : kSpecialRegisters) {
        if (valid == sysm) {
            return true;
        }
    }
    return false;
}

uint32_t bits(uint32_t value, int high, int low)
{
    return value >> low & ((1u << (high - low + 1)) - 1u);
}

bool unpredictableWide(uint16_t first, uint16_t second)
{
    // Branch and miscellaneous control: op1 0b10 and hw2 bit 15 set, hw2 op1 0x0.
    if (bits(first, 12, 11) != 0b10 || bits(second, 15, 15) != 1 || bits(second, 14, 14) != 0 ||
        bits(second, 12, 12) != 0) {
        return false;
    }
    const uint32_t op = bits(first, 10, 4);
    const uint32_t sysm = bits(second, 7, 0);
    if (op == 0b0111000 || op == 0b0111001) { // MSR: (0) at hw1 4 and hw2 13, (1)(0)(0)(0) at hw2 11:8
        const uint32_t n = bits(first, 3, 0);
        return op != 0b0111000 || bits(second, 13, 13) != 0 || bits(second, 11, 8) != 0b1000 || n == 13 || n == 15 ||
               !validSpecial(sysm);
    }
    if (op == 0b0111011) { // DSB, DMB, ISB: (1)(1)(1)(1) at hw1 3:0 and hw2 11:8, (0) at hw2 13
        const uint32_t kind = bits(second, 7, 4);
        const bool allocated = kind == 0b0100 || kind == 0b0101 || kind == 0b0110;
        return allocated && (bits(first, 3, 0) != 0xF || bits(second, 13, 13) != 0 || bits(second, 11, 8) != 0xF);
    }
    if (op == 0b0111110 || op == 0b0111111) { // MRS: (0) at hw1 4, (1)(1)(1)(1) at hw1 3:0, (0) at hw2 13
        const uint32_t d = bits(second, 11, 8);
        return op != 0b0111110 || bits(first, 3, 0) != 0xF || bits(second, 13, 13) != 0 || d == 13 || d == 15 ||
               !validSpecial(sysm);
    }
    return false;
}

} // namespace

bool isWidePrefix(uint16_t first)
{
    return bits(first, 15, 11) >= 0b11101;
}

bool unpredictable(uint16_t first, uint16_t second)
{
    if (isWidePrefix(first)) {
        return unpredictableWide(first, second);
    }
    const uint32_t list = bits(first, 7, 0);
    switch (first >> 8) {
    case 0x44: { // ADD (register) T2; with SP it is ADD (SP plus register)
        const uint32_t d = bits(first, 7, 7) << 3 | bits(first, 2, 0);
        const uint32_t m = bits(first, 6, 3);
        return d == 15 && m == 15;
    }
    case 0x45: { // CMP (register) T2
        const uint32_t n = bits(first, 7, 7) << 3 | bits(first, 2, 0);
        const uint32_t m = bits(first, 6, 3);
        return (n < 8 && m < 8) || n == 15 || m == 15;
    }
    case 0x47: // BX, BLX: (0)(0)(0) at 2:0; BLX PC
        return bits(first, 2, 0) != 0 || (bits(first, 7, 7) == 1 && bits(first, 6, 3) == 15);
    case 0xB4: // PUSH, POP with nothing in the list
    case 0xBC:
        return list == 0;
    case 0xB6: // CPS: (0)(0)(1)(0) at 3:0
        return bits(first, 7, 5) == 0b011 && bits(first, 3, 0) != 0b0010;
    default:
        break;
    }
    if ((first >> 11) == 0b11001) { // LDM with nothing in the list
        return list == 0;
    }
    if ((first >> 11) == 0b11000) { // STM: nothing in the list, or a base stored after a lower register
        const uint32_t n = bits(first, 10, 8);
        return list == 0 || ((list >> n & 1u) != 0 && std::countr_zero(list) != static_cast<int>(n));
    }
    return false;
}

Encoding InstructionGenerator::next()
{
    for (;;) {
        const Encoding e = candidate();
        if (!unpredictable(e.first, e.second)) {
            return e;
        }
    }
}

uint32_t InstructionGenerator::specialRegister()
{
    return kSpecialRegisters[below(kSpecialRegisters.size())];
}

Encoding InstructionGenerator::candidate()
{
    const uint32_t pick = below(100);
    uint16_t first = halfword();
    uint16_t second = halfword();
    if (pick < 8) { // BL, most of them to somewhere in flash
        const uint32_t offset = chance(70) ? below(0x8000u) - 0x4000u : word();
        const uint32_t s = offset >> 23 & 1u, i1 = offset >> 22 & 1u, i2 = offset >> 21 & 1u;
        first = static_cast<uint16_t>(0xF000u | s << 10 | bits(offset, 20, 11));
        second = static_cast<uint16_t>(0xD000u | (1u - (i1 ^ s)) << 13 | (1u - (i2 ^ s)) << 11 | bits(offset, 10, 0));
    } else if (pick < 13) { // MSR
        first = static_cast<uint16_t>(0xF380u | below(16));
        second = static_cast<uint16_t>(0x8800u | specialRegister());
    } else if (pick < 18) { // MRS
        first = 0xF3EFu;
        second = static_cast<uint16_t>(0x8000u | below(16) << 8 | specialRegister());
    } else if (pick < 21) { // DSB, DMB, ISB with any option, or an unallocated barrier
        first = 0xF3BFu;
        second = static_cast<uint16_t>(0x8F00u | (chance(80) ? 0x40u + below(3) * 0x10u : below(16) << 4) | below(16));
    } else if (pick < 25) { // anything in the branch and miscellaneous control space
        first = static_cast<uint16_t>(0xF000u | below(0x800u));
        second = static_cast<uint16_t>(0x8000u | below(0x8000u));
    } else if (pick < 29) { // hints (NOP, YIELD, WFE, WFI, SEV and the unallocated ones), CPS
        first = chance(50) ? static_cast<uint16_t>(0xBF00u | (chance(80) ? below(8) << 4 : below(256)))
                           : static_cast<uint16_t>(0xB662u | below(2) << 4);
    } else if (pick < 32) { // returns: BX Rm, POP {..., PC}
        first =
            chance(50) ? static_cast<uint16_t>(0x4700u | below(15) << 3) : static_cast<uint16_t>(0xBD00u | below(256));
    } else if (pick < 45) { // loads and stores
        first = static_cast<uint16_t>(0x5000u + below(0x5000u));
    }
    return Encoding{first, second, isWidePrefix(first)};
}

uint32_t InstructionGenerator::operand()
{
    // With the EXC_RETURN values, valid and not, for returns from handler mode.
    constexpr std::array<uint32_t, 15> kBoundaries = {0,           1,           2,           0x7FFFFFFFu, 0x80000000u,
                                                      0x80000001u, 0xFFFFFFFFu, 0xFFFFFFFEu, 31,          32,
                                                      0xFFFFFFF1u, 0xFFFFFFF9u, 0xFFFFFFFDu, 0xFFFFFFE1u, 0xFFFFFFF5u};
    switch (below(8)) {
    case 0:
        return kBoundaries[below(kBoundaries.size())];
    case 1:
        return below(256);
    case 2:
    case 3: // in the SRAM, word-aligned mostly
        return (UnicornReference::kRamBase + below(UnicornReference::kRamSize)) & (chance(75) ? ~3u : ~0u);
    case 4: // just outside the SRAM
        return chance(50) ? UnicornReference::kRamBase - 1 - below(64)
                          : UnicornReference::kRamBase + UnicornReference::kRamSize + below(64);
    case 5: // in flash, as data or as a branch target with its Thumb bit
        return below(UnicornReference::kFlashSize) | (chance(80) ? 1u : 0u);
    default:
        return word();
    }
}

} // namespace mulcon::lockstep
