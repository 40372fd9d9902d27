// gdb-multiarch against the simulator running the real image, as a firmware engineer uses it: a
// batch-mode GDB fed its commands on stdin, a few at a time, while the test watches the console.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "terminal_process.h"

namespace mulcon::test {
namespace {

std::vector<std::string> simulatorCommand(const std::vector<std::string>& options, const std::string& image)
{
    std::vector<std::string> argv{MULCON_SIM_PATH, "--gdb", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(image);
    return argv;
}

// The simulator waiting for a debugger on a port of its own choosing.
class Simulator {
  public:
    explicit Simulator(const std::vector<std::string>& options = {}, const std::string& image = MULCON_IMAGE_PATH)
        : process_(simulatorCommand(options, image), TerminalProcess::Streams::Pipes)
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
TerminalProcess startGdb(const std::string& port, const std::vector<std::string>& commands,
                         const std::string& image = MULCON_IMAGE_PATH)
{
    std::vector<std::string> argv{"gdb-multiarch", "-nx", "-batch"};
    for (const std::string& command :
         {std::string("set pagination off"), std::string("set width 0"), "target remote 127.0.0.1:" + port}) {
        argv.insert(argv.end(), {"-ex", command});
    }
    for (const std::string& command : commands) {
        argv.insert(argv.end(), {"-ex", command});
    }
    argv.push_back(image);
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

TEST_F(GdbClient, PeripheralRegistersAtTheFirstPrompt)
{
    TerminalProcess gdb =
        startGdb(sim.port(), {"break debug_scanf", "continue", "echo @x\n", "x/1xb 0x40064000", "x/1xw 0xE000E014",
                              "x/1xw 0xE000ED00", "echo @regs\n", "monitor regs LPUART0", "monitor regs MCG C1",
                              "echo @set\n", "set var ((LPUART_Type *)0x40054000)->BAUD = 0x19000010",
                              "x/1xw 0x40054000", "set var *(unsigned char *)0x100 = 1", "echo @mem\n", "info mem",
                              "echo @run\n", "delete", "continue"});
    ASSERT_TRUE(gdb.waitForOutput("@run")) << gdb.output() << gdb.errors();
    // GDB's stderr is read apart from its stdout: its last message there (the refused flash write)
    // says the monitor replies before it have arrived too.
    ASSERT_TRUE(gdb.waitForErrors("Writing to flash memory forbidden in this context")) << gdb.errors();

    // MCG C1 with the clock source on the internal 48 MHz oscillator (CLKS = 0), the 1 ms reload of
    // SysTick at 48 MHz, the core's CPUID.
    std::string x = between(gdb.output(), "@x", "@regs");
    std::smatch c1;
    ASSERT_TRUE(std::regex_search(x, c1, std::regex("0x40064000:\t(0x[0-9a-f]{2})\n"))) << x;
    EXPECT_EQ(std::stoul(c1[1], nullptr, 16) >> 6, 0u) << x;
    EXPECT_NE(x.find("0xe000e014:\t0x0000bb7f\n"), std::string::npos) << x;
    EXPECT_NE(x.find("0xe000ed00:\t0x410cc601\n"), std::string::npos) << x;

    // The same registers decoded into their fields (GDB prints a monitor's text on its stderr).
    const std::string& regs = gdb.errors();
    EXPECT_NE(regs.find("LPUART0 BAUD = 0x19000008 M10=0 OSR=25 BOTHEDGE=0 SBNS=0 SBR=8\n"), std::string::npos) << regs;
    EXPECT_TRUE(std::regex_search(regs, std::regex("LPUART0 STAT = 0x[0-9A-F]{8} TDRE=[01] TC=[01] RDRF=0 "))) << regs;
    EXPECT_NE(regs.find("LPUART0 CTRL = 0x000C0000 TE=1 RE=1"), std::string::npos) << regs;
    std::string c1Value = c1[1];
    std::transform(c1Value.begin() + 2, c1Value.end(), c1Value.begin() + 2, ::toupper);
    EXPECT_NE(regs.find("MCG C1 = " + c1Value + " "), std::string::npos) << regs;
    EXPECT_TRUE(std::regex_search(regs, std::regex("MCG C1 = 0x[0-9A-F]{2} CLKS=0 IRCLKEN=1 IREFSTEN=\\d\n"))) << regs;

    // A debugger write is a bus write: BAUD's SBR doubled halves the line rate, which the simulator
    // reports against the terminal's once the firmware sends again. Flash takes no plain writes.
    std::string set = between(gdb.output(), "@set", "@mem");
    EXPECT_NE(set.find("0x40054000:\t0x19000010\n"), std::string::npos) << set;
    std::string mem = between(gdb.output(), "@mem", "@run");
    EXPECT_TRUE(std::regex_search(mem, std::regex("0x00000000 +0x00008000 +flash blocksize 0x400"))) << mem;
    EXPECT_TRUE(std::regex_search(mem, std::regex("0x1ffffe00 +0x20000600 +rw"))) << mem;
    EXPECT_TRUE(std::regex_search(mem, std::regex("0xe0000000 +0xe0100000 +rw"))) << mem;
    sim.process().write("2\n");
    EXPECT_TRUE(sim.process().waitForErrors("LPUART0 runs at 9615.4 baud, -49.9 % off the terminal's 19200 baud"))
        << sim.process().errors();
    sim.process().terminate();
}

TEST_F(GdbClient, MonitorResetHaltStopsAtTheResetHandler)
{
    TerminalProcess gdb = startGdb(sim.port(), {"break debug_scanf", "continue", "echo @reset\n", "monitor reset halt",
                                                "maintenance flush register-cache", "info symbol $pc", "monitor halt",
                                                "monitor regs LPUART0", "echo @resume\n", "monitor resume",
                                                "monitor halt", "echo @done\n", "kill"});
    ASSERT_TRUE(gdb.waitForOutput("@done")) << gdb.output() << gdb.errors();
    std::string reset = between(gdb.output(), "@reset", "@resume");
    EXPECT_NE(reset.find("Reset_Handler in section .text"), std::string::npos) << reset;
    // The monitor's text is on GDB's stderr.
    EXPECT_TRUE(std::regex_search(gdb.errors(), std::regex("halted: pc 0x[0-9A-F]{8} xpsr 0x01000000 msp 0x20000600")))
        << gdb.errors();
    // After the reset, LPUART0's clock gate is off again.
    EXPECT_NE(gdb.errors().find("LPUART0 is clock-gated off (SIM SCGC5 bit 20 is 0): the bus refuses every access"),
              std::string::npos)
        << gdb.errors();
    // Resumed, the firmware runs the bring-up again and prints its announcement up to the prompt,
    // until the next command halts it.
    EXPECT_TRUE(sim.process().waitForOutput("Please enter a:")) << sim.process().output();
    const std::string& monitor = gdb.errors();
    size_t running = monitor.find("running until GDB's next request halts the core");
    EXPECT_NE(running, std::string::npos) << monitor;
    EXPECT_NE(monitor.find("halted: pc ", running), std::string::npos) << monitor;
}

TEST_F(GdbClient, LoadProgramsTheFlashItVerifies)
{
    TerminalProcess gdb = startGdb(sim.port(), {"load", "echo @verify\n", "compare-sections", "echo @done\n", "kill"});
    ASSERT_TRUE(gdb.waitForOutput("@done", 30s)) << gdb.output() << gdb.errors();
    EXPECT_TRUE(std::regex_search(gdb.output(), std::regex("Loading section \\.interrupts, size 0xc0 lma 0x0")))
        << gdb.output();
    std::string verify = between(gdb.output(), "@verify", "@done");
    EXPECT_NE(verify.find("Section .text, range 0x410 -- "), std::string::npos) << verify;
    EXPECT_EQ(verify.find("MIS-MATCHED"), std::string::npos) << verify;
}

// A semihosting program under GDB: its BKPT 0xAB stops the core for GDB until GDB asks the server
// for semihosting; then the program's exit ends the session with its status.
TEST(GdbSemihosting, TheBkptIsGdbsUntilItAsksForSemihosting)
{
    ASSERT_TRUE(installed("gdb-multiarch"));
    Simulator sim({}, MULCON_SEMIHOSTING_IMAGE);
    ASSERT_FALSE(sim.port().empty()) << sim.process().errors();
    TerminalProcess gdb = startGdb(
        sim.port(),
        {"continue", "x/1i $pc", "echo @enable\n", "monitor arm semihosting enable", "continue", "echo @done\n"},
        MULCON_SEMIHOSTING_IMAGE);
    ASSERT_TRUE(gdb.waitForOutput("@done")) << gdb.output() << gdb.errors();
    std::string stopped = between(gdb.output(), "", "@enable");
    EXPECT_NE(stopped.find("received signal SIGTRAP"), std::string::npos) << stopped;
    EXPECT_NE(stopped.find("bkpt\t0x00ab"), std::string::npos) << stopped;
    EXPECT_NE(gdb.output().find("[Inferior 1 (Remote target) exited normally]"), std::string::npos) << gdb.output();
    EXPECT_EQ(sim.process().waitForExit(), 0) << sim.process().errors();
    EXPECT_NE(sim.process().output().find("write0: hello\nc\nwrite: handle for output given\n"), std::string::npos)
        << sim.process().output();
    EXPECT_NE(sim.process().errors().find("exited through semihosting with status 0"), std::string::npos)
        << sim.process().errors();
}

// mulcon.elf with FSEC = 0xFF: the chip secured.
std::string securedImage()
{
    std::ifstream in(MULCON_IMAGE_PATH, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string image = bytes.str();
    uint32_t phoff = 0;
    uint32_t offset = 0;
    uint32_t vaddr = 1;
    std::memcpy(&phoff, image.data() + 28, 4);
    std::memcpy(&offset, image.data() + phoff + 4, 4);
    std::memcpy(&vaddr, image.data() + phoff + 8, 4);
    EXPECT_EQ(vaddr, 0u) << "the first segment is the flash image from 0";
    EXPECT_EQ(static_cast<uint8_t>(image.at(offset + 0x40C)), 0xFEu);
    image[offset + 0x40C] = '\xFF';
    const std::string path = (std::filesystem::temp_directory_path() / "mulcon_secured.elf").string();
    std::ofstream(path, std::ios::binary) << image;
    return path;
}

TEST(GdbSecured, ASecuredChipGivesNoMemoryUnlessSecurityIsIgnored)
{
    ASSERT_TRUE(installed("gdb-multiarch"));
    const std::string image = securedImage();
    for (bool ignore : {false, true}) {
        Simulator sim(ignore ? std::vector<std::string>{"--ignore-security"} : std::vector<std::string>{}, image);
        ASSERT_FALSE(sim.port().empty()) << sim.process().errors();
        TerminalProcess gdb =
            startGdb(sim.port(), {"echo @x\n", "x/1xw 0", "monitor mdw 0x1ffffe00", "echo @done\n", "kill"}, image);
        ASSERT_TRUE(gdb.waitForOutput("@done")) << gdb.output() << gdb.errors();
        std::string x = between(gdb.output(), "@x", "@done");
        if (ignore) {
            EXPECT_NE(x.find(">:\t0x20000600"), std::string::npos) << x;
            EXPECT_NE(gdb.errors().find("1ffffe00: "), std::string::npos) << gdb.errors();
        } else {
            EXPECT_NE(gdb.errors().find("Cannot access memory at address 0x0"), std::string::npos) << gdb.errors();
            EXPECT_NE(gdb.errors().find(
                          "the chip is secured (flash configuration FSEC = 0xFF, SEC not 0b10): the debugger has "
                          "no memory access; mulcon-sim --ignore-security lifts this"),
                      std::string::npos)
                << gdb.errors();
            EXPECT_NE(sim.process().errors().find("the debugger gets no memory access"), std::string::npos)
                << sim.process().errors();
        }
    }
}

} // namespace
} // namespace mulcon::test
