// The board bring-up's register effects: port gates, crystal frequency, pin routing, and the global
// pin control writes.
#include <gtest/gtest.h>

#include "device.h"
#include "hardware_init.h"
#include "host_access.h"
#include "mcglite/zmt_mcglite_hal.h"
#include "pin_init.h"
#include "port/zmt_port_hal.h"

namespace {

class BringupTest : public ::testing::Test {
  protected:
    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope{device};
};

TEST_F(BringupTest, HardwareInitGatesThePortsAndRoutesThePins)
{
    device.portb().setValue("PCR", 0x00000043u, 1); // settings other than MUX stay
    device.sim().setField("SOPT5", 2, 1, 1);
    g_xtal0ClkFreq = 0;
    hardware_init();

    EXPECT_EQ(device.sim().field("SCGC5", 9, 2), 3u) << "PORTA and PORTB gates";
    EXPECT_EQ(g_xtal0ClkFreq, 32768u);
    const struct {
        mulcon::model::Port& port;
        uint32_t pin, mux;
    } routing[] = {{device.porta(), 0, 3}, {device.porta(), 1, 3}, {device.porta(), 2, 3}, {device.porta(), 3, 0},
                   {device.porta(), 4, 0}, {device.portb(), 1, 2}, {device.portb(), 2, 2}};
    for (const auto& r : routing) {
        EXPECT_EQ(r.port.mux(r.pin), r.mux) << r.port.instance() << " pin " << r.pin;
    }
    EXPECT_EQ(device.portb().value("PCR", 1), 0x00000243u);
    EXPECT_EQ(device.sim().field("SOPT5", 2, 1), 0u) << "LPUART0 receives from its pin";
}

TEST_F(BringupTest, PinRoutinesIgnoreTheirInstance)
{
    device.sim().setValue("SCGC5", (1u << 9) | (1u << 10));
    device.bus().startRecording();
    init_lpuart_pins(0);
    const auto first = device.bus().takeRecording();
    device.bus().startRecording();
    init_lpuart_pins(5);
    EXPECT_EQ(device.bus().takeRecording(), first);
    ASSERT_EQ(first.size(), 3u);
    for (const auto& access : first) {
        EXPECT_EQ(access.form, mulcon::model::AccessForm::Bfi);
    }
}

TEST_F(BringupTest, GlobalPinControlWritesSelectAndConfigInOneWord)
{
    device.sim().setValue("SCGC5", 1u << 9);
    device.bus().startRecording();
    PORT_HAL_SetLowGlobalPinCtrl(PORTA, 0x0003, 0x0100);
    PORT_HAL_SetHighGlobalPinCtrl(PORTA, 0x0003, 0x0100);
    const auto accesses = device.bus().takeRecording();
    using mulcon::model::Access;
    using mulcon::model::AccessForm;
    const std::vector<Access> expected = {{0x40049080u, 0x40049080u, 32, AccessForm::Plain, true, 0x00030100u},
                                          {0x40049084u, 0x40049084u, 32, AccessForm::Plain, true, 0x00030100u}};
    EXPECT_EQ(accesses, expected);
    EXPECT_EQ(device.porta().mux(0), 1u);
    EXPECT_EQ(device.porta().mux(17), 1u);
}

} // namespace
