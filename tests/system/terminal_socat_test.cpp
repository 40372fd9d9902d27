// The console on a loopback TCP port, used with socat as a plain TCP client: one calculator pass.
#include <gtest/gtest.h>

#include <string>

#include "terminal_process.h"

namespace mulcon::test {
namespace {

const std::string kPass = "\nBaud set to 19200, 8-bit, 1-stop, no parity\n"
                          "\na * b = c\n"
                          "\nPlease enter a:    "
                          "\nYou entered 2.000000"
                          "\nPlease enter b:    "
                          "\nYou entered 4.000000"
                          "\n2.000000 * 4.000000 = 8.000000 ";

// The simulator with its console on a free port; a port taken between the look-up and the bind is
// tried again with another.
std::unique_ptr<TerminalProcess> startSimulatorOnTcp(uint16_t& port)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        port = freeLoopbackPort();
        auto sim = std::make_unique<TerminalProcess>(
            std::vector<std::string>{MULCON_SIM_PATH, "--serial", "tcp:" + std::to_string(port), MULCON_IMAGE_PATH},
            TerminalProcess::Streams::Pipes);
        if (sim->waitForErrors("waits for a client on 127.0.0.1:" + std::to_string(port))) {
            return sim;
        }
    }
    return nullptr;
}

TEST(TerminalSocat, OneCalculatorPassOverTcp)
{
    ASSERT_TRUE(installed("socat")) << "socat is missing: scripts/setup.sh installs it";
    uint16_t port = 0;
    auto sim = startSimulatorOnTcp(port);
    ASSERT_TRUE(sim) << "the simulator did not listen";

    TerminalProcess socat({"socat", "-", "TCP:127.0.0.1:" + std::to_string(port)}, TerminalProcess::Streams::Pipes);
    ASSERT_TRUE(socat.waitForOutput("Please enter a:    ")) << socat.output() << socat.errors() << sim->errors();
    socat.write("2\n");
    ASSERT_TRUE(socat.waitForOutput("Please enter b:    ")) << socat.output();
    socat.write("4\n");
    ASSERT_TRUE(socat.waitForOutput("= 8.000000 ")) << socat.output();
    EXPECT_EQ(socat.output().substr(0, kPass.size()), kPass);

    // The client hangs up: socat ends, and the simulator sees the end of its input.
    socat.closeInput();
    EXPECT_EQ(socat.waitForExit(), 0) << socat.errors();
    EXPECT_TRUE(sim->waitForExit().has_value()) << sim->errors();
    EXPECT_EQ(sim->output(), ""); // the console went to the TCP client only
}

} // namespace
} // namespace mulcon::test
