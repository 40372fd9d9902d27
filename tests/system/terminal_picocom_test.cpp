// The console on a pseudo-terminal, used with picocom as a user runs it in a terminal window:
// `picocom -b 19200 --imap lfcrlf --echo PATH`, typing each number and Enter.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "terminal_process.h"

namespace mulcon::test {
namespace {

// `text` from `from` on with the terminal's line ends made plain.
std::string screenText(const std::string& text, size_t from)
{
    std::string plain;
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] != '\r') {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

TEST(TerminalPicocom, OneCalculatorPassOnAPty)
{
    ASSERT_TRUE(installed("picocom")) << "picocom is missing: scripts/setup.sh installs it";
    TerminalProcess sim({MULCON_SIM_PATH, "--serial", "pty", MULCON_IMAGE_PATH}, TerminalProcess::Streams::Pipes);
    ASSERT_TRUE(sim.waitForErrors("\n")) << sim.errors();
    std::smatch found;
    ASSERT_TRUE(std::regex_search(sim.errors(), found, std::regex("LPUART0 on (/dev/\\S+)"))) << sim.errors();
    std::string path = found[1];

    TerminalProcess picocom({"picocom", "-b", "19200", "--imap", "lfcrlf", "--echo", path},
                            TerminalProcess::Streams::Terminal);
    ASSERT_TRUE(picocom.waitForOutput("Terminal ready")) << picocom.output();
    size_t ready = picocom.output().find("Terminal ready");

    ASSERT_TRUE(picocom.waitForOutput("Please enter a:    ")) << picocom.output();
    picocom.write("2\r");
    ASSERT_TRUE(picocom.waitForOutput("Please enter b:    ")) << picocom.output();
    picocom.write("4\r");
    ASSERT_TRUE(picocom.waitForOutput("2.000000 * 4.000000 = 8.000000 ")) << picocom.output();

    // What the user reads, from the start (the pty held the output until picocom opened it): the
    // typed numbers echoed on the prompt lines, each answer on a line of its own; every line break
    // reached the screen as CR LF.
    std::string screen = screenText(picocom.output(), ready);
    EXPECT_EQ(screen.substr(0, screen.find(" = 8.000000 ") + 12), "Terminal ready\n"
                                                                  "\nBaud set to 19200, 8-bit, 1-stop, no parity\n"
                                                                  "\na * b = c\n"
                                                                  "\nPlease enter a:    2\n"
                                                                  "\nYou entered 2.000000\n"
                                                                  "Please enter b:    4\n"
                                                                  "\nYou entered 4.000000\n"
                                                                  "2.000000 * 4.000000 = 8.000000 ")
        << screen;
    const std::string& raw = picocom.output();
    for (size_t at = raw.find('\n', ready); at != std::string::npos; at = raw.find('\n', at + 1)) {
        ASSERT_EQ(raw[at - 1], '\r') << "a bare line feed at " << at << " in " << raw;
    }

    // C-a C-x leaves picocom; the simulator stays, waiting for the next terminal.
    picocom.write("\x01\x18");
    EXPECT_EQ(picocom.waitForExit(), 0) << picocom.output();
    EXPECT_FALSE(sim.waitForExit(std::chrono::milliseconds(200)).has_value()) << sim.errors();
}

} // namespace
} // namespace mulcon::test
