// gdb-multiarch against the simulator running the real image, as a firmware engineer uses it: a
// batch-mode GDB fed its commands on stdin, a few at a time, while the test watches the console.
#include <signal.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "terminal_process.h"

namespace mulcon::test {
namespace {

// The simulator waiting for a debugger on a port of its own choosing.
class Simulator {
  public:
    Simulator() : process_({MULCON_SIM_PATH, "--gdb", "0", MULCON_IMAGE_PATH}, TerminalProcess::Streams::Pipes)
    {
        std::smatch found;
        if (process_.waitForErrors("waiting for a debugger") &&
            std::regex_search(process_.errors(), found, std::regex("GDB server on 127\\.0\\.0\\.1:(\\d+)"))) {
            port_ = found[1];
        }
    }

    TerminalProcess& process() { return process_; }
    const std::string& port() const { return port_; }

  private:
    TerminalProcess process_;
    std::string port_;
};

// gdb-multiarch in batch mode on the image, with these commands, attached to `port`.
TerminalProcess startGdb(const std::string& port, const std::vector<std::string>& commands)
{
    std::vector<std::string> argv{"gdb-multiarch", "-nx", "-batch"};
    for (const std::string& command :
         {std::string("set pagination off"), std::string("set width 0"), "target remote 127.0.0.1:" + port}) {
        argv.insert(argv.end(), {"-ex", command});
    }
    for (const std::string& command : commands) {
        argv.insert(argv.end(), {"-ex", command});
    }
    argv.push_back(MULCON_IMAGE_PATH);
    return TerminalProcess(argv, TerminalProcess::Streams::Pipes);
}

// The text GDB printed between two `echo` marks of its script.
std::string between(const std::string& output, const std::string& from, const std::string& to)
{
    size_t begin = output.find(from);
    size_t end = output.find(to, begin);
    return begin == std::string::npos || end == std::string::npos ? "<missing " + from + ".." + to + ">"
                                                                  : output.substr(begin, end - begin);
}

std::optional<unsigned long> valueOf(const std::string& text, const std::string& pattern)
{
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(pattern))) {
        return std::nullopt;
    }
    return std::stoul(found[1], nullptr, 0);
}

class GdbClient : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(installed("gdb-multiarch")) << "gdb-multiarch is missing: scripts/setup.sh installs it";
        ASSERT_FALSE(sim.port().empty()) << sim.process().errors();
    }

    Simulator sim;
};

TEST_F(GdbClient, BatchSessionOnTheCalculator)
{
    TerminalProcess gdb = startGdb(
        sim.port(), {"info symbol $pc", "echo @main\n", "break main", "continue", "info symbol $pc",
                     // After the bring-up, at the first read of the console.
                     "echo @initialised\n", "break debug_scanf", "continue", "info address SystemCoreClock",
                     "p (unsigned int)CLOCK_SYS_GetCoreClockFreq()", "p/d ((unsigned char *)&s_debugConsole)[0]",
                     "p/x ((unsigned int *)&s_debugConsole)[1]",
                     "p (((unsigned int *)&s_debugConsole)[2] & ~1) == (unsigned int)&LPUART_HAL_SendDataPolling",
                     "p (((unsigned int *)&s_debugConsole)[3] & ~1) == (unsigned int)&LPUART_HAL_ReceiveDataPolling",
                     "echo @step\n", "x/2i $pc", "stepi", "p/x $pc", "echo @watch\n", "delete",
                     "watch *(unsigned short *)&SwTimerIsrCounter", "continue", "echo @running\n", "delete", "continue",
                     "info symbol $pc", "echo @detach\n", "detach"});

    // Held at reset until the debugger attached: PC at the reset handler, nothing on the console.
    ASSERT_TRUE(gdb.waitForOutput("@main")) << gdb.output() << gdb.errors();
    EXPECT_NE(gdb.output().find("Reset_Handler in section .text"), std::string::npos) << gdb.output();
    EXPECT_EQ(sim.process().output(), "");

    ASSERT_TRUE(gdb.waitForOutput("@step")) << gdb.output() << gdb.errors();
    std::string atMain = between(gdb.output(), "@main", "@initialised");
    EXPECT_NE(atMain.find("Breakpoint 1, "), std::string::npos) << atMain;
    EXPECT_TRUE(std::regex_search(atMain, std::regex("main( \\+ \\d+)? in section \\.text"))) << atMain;

    // The console is open (LPUART0, its polled send and receive installed) and has printed up to
    // the first prompt while the debugger was attached. SystemCoreClock is not in the image (nothing
    // there reads it, so the link drops it); the clock services give the core clock.
    std::string initialised = between(gdb.output(), "@initialised", "@step");
    EXPECT_NE(initialised.find("Breakpoint 2, "), std::string::npos) << initialised;
    // With debug information GDB still knows the variable's declaration: at the address 0 of its
    // discarded section, or, from the link-time optimiser's debug information, as an unresolved one;
    // without debug information, GDB has no such symbol.
    EXPECT_TRUE(gdb.errors().find("No symbol \"SystemCoreClock\" in current context.") != std::string::npos ||
                initialised.find("Symbol \"SystemCoreClock\" is static storage at address 0x0.") != std::string::npos ||
                initialised.find("Symbol \"SystemCoreClock\" is unresolved.") != std::string::npos)
        << gdb.errors() << initialised;
    EXPECT_TRUE(std::regex_search(initialised, std::regex("\\$\\d+ = 48000000\n\\$\\d+ = 17\n\\$\\d+ = 0x40054000\n"
                                                          "\\$\\d+ = (1|true)\n\\$\\d+ = (1|true)\n")))
        << initialised;
    EXPECT_TRUE(sim.process().waitForOutput("a * b = c\n\nPlease enter a:")) << sim.process().output();

    // One instruction: PC moves to the next one in the disassembly, or wherever a branch goes.
    ASSERT_TRUE(gdb.waitForOutput("@watch")) << gdb.output() << gdb.errors();
    std::string stepped = between(gdb.output(), "@step", "@watch");
    std::smatch listing;
    ASSERT_TRUE(
        std::regex_search(stepped, listing, std::regex("=> (0x[0-9a-f]+)[^\n]*:\t(\\S+)[^\n]*\n +(0x[0-9a-f]+)")))
        << stepped;
    auto after = valueOf(stepped, "\\$\\d+ = (0x[0-9a-f]+)\n");
    ASSERT_TRUE(after) << stepped;
    EXPECT_NE(*after, std::stoul(listing[1], nullptr, 16)) << stepped;
    if (!std::string(listing[2]).starts_with("b") && !std::string(listing[2]).starts_with("pop")) {
        EXPECT_EQ(*after, std::stoul(listing[3], nullptr, 16)) << stepped;
    }

    // The tick counter changes under a watchpoint once the firmware has a line to answer (while it
    // waits for piped input, no time passes on the chip).
    ASSERT_TRUE(gdb.waitForOutput("atchpoint 3: ")) << gdb.output();
    sim.process().write("2\n");
    ASSERT_TRUE(gdb.waitForOutput("@running")) << gdb.output() << gdb.errors();
    std::string watched = between(gdb.output(), "@watch", "@running");
    auto oldValue = valueOf(watched, "Old value = (\\d+)");
    auto newValue = valueOf(watched, "New value = (\\d+)");
    ASSERT_TRUE(oldValue && newValue) << watched;
    EXPECT_NE(watched.find("atchpoint 3: *(unsigned short *)&SwTimerIsrCounter"), std::string::npos) << watched;
    EXPECT_EQ(*newValue, (*oldValue + 1) & 0xFFFFu) << watched;

    // Running under the debugger, the console answers the line; Ctrl-C halts the core while it waits
    // for the next one.
    ASSERT_TRUE(sim.process().waitForOutput("You entered 2.000000\nPlease enter b:")) << sim.process().output();
    kill(gdb.pid(), SIGINT);
    ASSERT_TRUE(gdb.waitForOutput("@detach")) << gdb.output();
    std::string interrupted = between(gdb.output(), "@running", "@detach");
    EXPECT_NE(interrupted.find("received signal SIGINT"), std::string::npos) << interrupted;

    // Detached, the firmware runs on: the pass completes.
    EXPECT_EQ(gdb.waitForExit(), 0) << gdb.output() << gdb.errors();
    EXPECT_NE(gdb.output().find("[Inferior 1 (Remote target) detached]"), std::string::npos) << gdb.output();
    sim.process().write("4\n");
    EXPECT_TRUE(sim.process().waitForOutput("2.000000 * 4.000000 = 8.000000 ")) << sim.process().output();
    EXPECT_TRUE(sim.process().waitForErrors("GDB detached")) << sim.process().errors();
}

TEST_F(GdbClient, KillEndsTheSimulation)
{
    TerminalProcess gdb = startGdb(sim.port(), {"kill"});
    EXPECT_TRUE(gdb.waitForExit().has_value()) << gdb.output() << gdb.errors();
    EXPECT_TRUE(sim.process().waitForExit().has_value()) << sim.process().errors();
    EXPECT_NE(sim.process().errors().find("killed by the debugger"), std::string::npos) << sim.process().errors();
}

TEST_F(GdbClient, MonitorResetStartsAgainFromTheResetVector)
{
    TerminalProcess gdb = startGdb(sim.port(), {"break debug_scanf", "continue", "echo @reset\n", "monitor reset",
                                                "maintenance flush register-cache", "info symbol $pc", "continue",
                                                "echo @done\n", "detach"});
    ASSERT_TRUE(gdb.waitForOutput("@done")) << gdb.output() << gdb.errors();
    std::string reset = between(gdb.output(), "@reset", "@done");
    EXPECT_NE(reset.find("Reset_Handler in section .text"), std::string::npos) << reset;
    EXPECT_NE(reset.find("Breakpoint 1, "), std::string::npos) << reset;
    // The bring-up ran a second time and printed the announcement again.
    ASSERT_TRUE(sim.process().waitForOutput("Baud set to 19200")) << sim.process().output();
    size_t first = sim.process().output().find("Baud set to 19200");
    EXPECT_TRUE(sim.process().waitForOutput("Baud set to 19200", 10s, first + 1)) << sim.process().output();
    EXPECT_EQ(gdb.waitForExit(), 0) << gdb.errors();
}

} // namespace
} // namespace mulcon::test
