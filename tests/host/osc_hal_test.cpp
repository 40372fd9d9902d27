// OSC driver against the device model: the load capacitor read-modify-write and the external
// reference enable query.
#include <gtest/gtest.h>

#include <vector>

#include "device.h"
#include "host_access.h"
#include "osc/zmt_osc_hal.h"
#include "support/recorded_access.h"

using mulcon::model::Access;
using namespace mulcon::test;

namespace {

class OscHalTest : public ::testing::Test {
  protected:
    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope{device};
};

struct CapacitorRow {
    uint8_t before;
    uint32_t bitMask;
    uint8_t after;
};

TEST_F(OscHalTest, CapacitorsReplaceBits3To0AndKeepTheRest)
{
    const CapacitorRow rows[] = {
        {0x80, kOscCapacitor2p | kOscCapacitor16p, 0x89},
        {0x89, 0, 0x80},
        {0xA5, kOscCapacitor8p, 0xA2}, // ERCLKEN and EREFSTEN stay
        {0x0F, kOscCapacitor4p, 0x04},
        {0x00, 0x10Fu, 0x0F}, // only the low eight bits of the mask count
    };
    for (const CapacitorRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "CR 0x" << std::hex << int(row.before) << " mask 0x" << row.bitMask);
        device.osc().setValue("CR", row.before);
        device.bus().startRecording();
        OSC_HAL_SetCapacitor(OSC, row.bitMask);
        const std::vector<Access> expected = {plainRead(&OSC->CR, 8, row.before), plainWrite(&OSC->CR, 8, row.after)};
        EXPECT_EQ(device.bus().takeRecording(), expected);
        EXPECT_EQ(device.osc().value("CR"), row.after);
    }
}

TEST_F(OscHalTest, ExternalReferenceEnableIsOneUbfxOfErclken)
{
    for (const uint8_t cr : {uint8_t{0x80}, uint8_t{0x2F}}) {
        device.osc().setValue("CR", cr);
        device.bus().startRecording();
        EXPECT_EQ(OSC_HAL_GetExternalRefClkCmd(OSC), cr == 0x80);
        const std::vector<Access> expected = {ubfx(MULCON_FIELD(OSC, OSC, CR, ERCLKEN), cr >> 7)};
        EXPECT_EQ(device.bus().takeRecording(), expected);
    }
}

} // namespace
