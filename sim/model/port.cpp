#include "port.h"

namespace mulcon::model {

void Port::onWrite(Reg reg, uint32_t index, uint32_t written, uint32_t previous)
{
    (void)index, (void)previous;
    if (reg == Reg::PORT_GPCLR || reg == Reg::PORT_GPCHR) {
        // The global controls are write-only actions on the lower half of the selected PCRs.
        const bool low = reg == Reg::PORT_GPCLR;
        const uint32_t select = (low ? field::PORT_GPCLR_GPWE : field::PORT_GPCHR_GPWE).extract(written);
        const uint32_t data = (low ? field::PORT_GPCLR_GPWD : field::PORT_GPCHR_GPWD).extract(written);
        const uint32_t lowMask = masksOf(Reg::PORT_PCR).writable & 0xFFFFu;
        const uint32_t firstPin = low ? 0 : 16;
        for (uint32_t i = 0; i < 16; ++i) {
            if ((select >> i) & 1u) {
                const uint32_t pcr = value(Reg::PORT_PCR, firstPin + i);
                setValue(Reg::PORT_PCR, (pcr & ~lowMask) | (data & lowMask), firstPin + i);
            }
        }
    }
}

} // namespace mulcon::model
