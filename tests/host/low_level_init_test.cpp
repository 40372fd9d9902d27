// The whole bring-up after reset, as the application starts it: the final register state of the
// clocks, pins, time base and console, and the console then working at the line rate.
#include <gtest/gtest.h>

#include <string>

#include "VQ_low_level_init.h"
#include "device.h"
#include "host_access.h"
#include "mcglite/zmt_mcglite_hal.h"
#include "system_QT21H6.h"
#include "zmt_debug_console.h"

namespace {

TEST(LowLevelInit, LeavesClocksPinsTimeBaseAndConsoleConfigured)
{
    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope(device);
    SystemInit();
    VQ_low_level_init();

    auto& sim = device.sim();
    EXPECT_EQ(sim.field("SCGC5", 9, 2), 3u) << "PORTA and PORTB gates";
    EXPECT_EQ(sim.field("SCGC5", 20, 1), 1u) << "LPUART0 gate";
    EXPECT_EQ(sim.field("SOPT2", 26, 2), 3u) << "LPUART0 on MCGIRCLK";
    EXPECT_EQ(sim.field("SOPT5", 2, 1), 0u);
    EXPECT_EQ(g_xtal0ClkFreq, 32768u);
    for (uint32_t pin : {0u, 1u, 2u}) {
        EXPECT_EQ(device.porta().mux(pin), 3u) << "PTA" << pin;
    }
    EXPECT_EQ(device.porta().mux(3), 0u);
    EXPECT_EQ(device.porta().mux(4), 0u);
    EXPECT_EQ(device.portb().mux(1), 2u);
    EXPECT_EQ(device.portb().mux(2), 2u);

    EXPECT_EQ(device.systick().value("LOAD"), 47999u);
    EXPECT_EQ(device.systick().value("CTRL") & 7u, 7u);

    auto& uart = device.lpuart0();
    EXPECT_EQ(uart.field("BAUD", 24, 5), 25u) << "OSR";
    EXPECT_EQ(uart.field("BAUD", 0, 13), 8u) << "SBR";
    EXPECT_EQ(uart.field("CTRL", 18, 2), 3u) << "RE and TE";
    EXPECT_NEAR(uart.effectiveBaud(), 19230.77, 0.01);

    std::string sent;
    uart.setTransmitSink([&](uint8_t byte) { sent += static_cast<char>(byte); });
    EXPECT_EQ(debug_printf("%s %d", "ok", 42), 5);
    device.timeline().advanceBy(48000u * 10u); // let the last characters leave the shifter
    EXPECT_EQ(sent, "ok 42");
}

} // namespace
