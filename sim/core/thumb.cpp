#include "thumb.h"

namespace mulcon::sim::thumb {

Effect effect(uint16_t first)
{
    if (isWide(first)) {
        // BL, MSR, MRS and the barriers are the only 32-bit instructions of ARMv6-M; anything else
        // there is an invalid instruction the engine refuses.
        return Effect::None;
    }
    switch (first >> 11) {
    case 0x09: // 01001 LDR literal
        return Effect::LiteralLoad;
    case 0x0A: // 0101 0xx: STR, STRH, STRB register; 0101 1xx: loads
    case 0x0B:
        return (first & 0x0E00u) < 0x0600u ? Effect::Store : Effect::Load;
    case 0x0C: // STR immediate
    case 0x0E: // STRB immediate
    case 0x10: // STRH immediate
    case 0x12: // STR SP-relative
    case 0x18: // STM
        return Effect::Store;
    case 0x0D: // LDR immediate
    case 0x0F: // LDRB immediate
    case 0x11: // LDRH immediate
    case 0x13: // LDR SP-relative
    case 0x19: // LDM
        return Effect::Load;
    default:
        break;
    }
    if ((first & 0xFE00u) == 0xB400u) {
        return Effect::Store; // PUSH
    }
    if ((first & 0xFE00u) == 0xBC00u) {
        return Effect::Load; // POP
    }
    if ((first & 0xFF00u) == 0xBE00u || (first & 0xFF00u) == 0xDF00u || (first & 0xFF00u) == 0xDE00u ||
        (first & 0xFFE8u) == 0xB660u || ((first & 0xFF0Fu) == 0xBF00u && (first & 0x00F0u) != 0)) {
        return Effect::System; // BKPT, SVC, UDF, CPS, hints other than NOP
    }
    return Effect::None;
}

} // namespace mulcon::sim::thumb
