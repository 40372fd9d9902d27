// Clock register presets for host tests that need running clocks.
#pragma once

#include "device.h"

namespace mulcon::test {

// The clocks as the reset code leaves them: core and bus from HIRC at 48 MHz (OUTDIV1 0, OUTDIV4 1),
// LIRC at 8 MHz with MCGIRCLK at 4 MHz, the OSC0 crystal requested with its external reference on.
inline void presetResetClocks(model::Device& device)
{
    device.sim().setValue("CLKDIV1", 0x00010000u);
    device.mcg().setValue("SC", 0x02u);
    device.mcg().setValue("MC", 0x80u);
    device.mcg().setValue("C1", 0x02u);
    device.mcg().setValue("C2", 0x05u);
    device.mcg().setField("S", 2, 2, 0u);
    device.osc().setValue("CR", 0x80u);
    device.mcg().oscillatorRequestChanged();
}

} // namespace mulcon::test
