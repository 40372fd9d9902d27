// One calculator pass with `mulcon-sim --vcd`, looked at as a logic analyser would: the transmit
// line decoded by sigrok-cli is the console output byte for byte, the receive line is the input,
// the bit time is that of 19230.77 baud, and the run is the same as one without the trace.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"

#ifndef MULCON_SIM_PATH
#error "MULCON_SIM_PATH must name the simulator"
#endif
#ifndef MULCON_IMAGE_PATH
#error "MULCON_IMAGE_PATH must name the firmware image"
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* kInput = "2\n4\n";
constexpr const char* kTxPin = "PTB1_LPUART0_TX";
constexpr const char* kRxPin = "PTB2_LPUART0_RX";
constexpr double kBitNs = 1e9 / 19230.77;

// Every value change of each wire, by its name, in time order.
using Changes = std::map<std::string, std::vector<std::pair<uint64_t, char>>>;

Changes parseVcd(const std::string& text)
{
    std::istringstream in(text);
    std::map<std::string, std::string> names; // by identifier
    Changes changes;
    uint64_t time = 0;
    bool body = false; // past the declarations
    for (std::string token; in >> token;) {
        if (token == "$var") {
            std::string type, width, id, name;
            in >> type >> width >> id >> name;
            names[id] = name;
        } else if (token == "$enddefinitions") {
            body = true;
        } else if (body && token[0] == '#') {
            time = std::stoull(token.substr(1));
        } else if (body && token[0] != '$') {
            changes[names.at(token.substr(1))].emplace_back(time, token[0]);
        }
    }
    return changes;
}

// The level a wire has at `time`, as the last change at or before it left it.
char levelAt(const std::vector<std::pair<uint64_t, char>>& changes, uint64_t time)
{
    char level = '?';
    for (const auto& [when, value] : changes) {
        if (when > time) {
            break;
        }
        level = value;
    }
    return level;
}

// The times at which a wire takes `level`, its initial value included.
std::vector<uint64_t> timesOf(const std::vector<std::pair<uint64_t, char>>& changes, char level)
{
    std::vector<uint64_t> times;
    for (const auto& [time, value] : changes) {
        if (value == level) {
            times.push_back(time);
        }
    }
    return times;
}

struct SimRun {
    int status = -1;
    std::string output; // the console: what the firmware transmitted
    std::string errors; // the simulator's own lines
};

class VcdCalculatorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        dir_ = new fs::path(fs::path(::testing::TempDir()) / ("mulcon_vcd_" + std::to_string(getpid())));
        fs::create_directories(*dir_);
        std::ofstream(*dir_ / "input", std::ios::binary) << kInput;
        traced_ = new SimRun(simulate("traced", "--stats --vcd " + quoted(vcdPath())));
        plain_ = new SimRun(simulate("plain", "--stats"));
        vcd_ = new std::string(readFile(vcdPath()));
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(*dir_);
        delete dir_;
        delete traced_;
        delete plain_;
        delete vcd_;
    }

    static fs::path vcdPath() { return *dir_ / "run.vcd"; }

    // `shell` comes before the command, in the same shell.
    static SimRun simulate(const std::string& name, const std::string& options, const std::string& shell = "")
    {
        const fs::path out = *dir_ / (name + ".out");
        const fs::path err = *dir_ / (name + ".err");
        const std::string command = shell + "exec " + std::string(MULCON_SIM_PATH) + " " + options + " " +
                                    MULCON_IMAGE_PATH + " <" + quoted(*dir_ / "input") + " >" + quoted(out) + " 2>" +
                                    quoted(err);
        SimRun run;
        run.status = std::system(command.c_str());
        run.output = readFile(out);
        run.errors = readFile(err);
        return run;
    }

    // What sigrok-cli's UART decoder finds on `channel` of the trace at `baud`.
    struct Decoded {
        int status;
        std::string bytes;
    };
    static Decoded decode(const std::string& channel, int baud)
    {
        const fs::path out = *dir_ / "decoded";
        const std::string command = "sigrok-cli -i " + quoted(vcdPath()) +
                                    " -I vcd -P uart:baudrate=" + std::to_string(baud) + ":rx=" + channel +
                                    " -B uart=rx >" + quoted(out);
        const int status = std::system(command.c_str());
        return Decoded{status, readFile(out)};
    }

    static fs::path* dir_;
    static SimRun* traced_;
    static SimRun* plain_;
    static std::string* vcd_;
};

fs::path* VcdCalculatorTest::dir_ = nullptr;
SimRun* VcdCalculatorTest::traced_ = nullptr;
SimRun* VcdCalculatorTest::plain_ = nullptr;
std::string* VcdCalculatorTest::vcd_ = nullptr;

TEST_F(VcdCalculatorTest, RunIsOneCalculatorPass)
{
    EXPECT_EQ(traced_->status, plain_->status) << traced_->errors;
    EXPECT_NE(traced_->output.find("Please enter a:    "), std::string::npos) << traced_->output;
    EXPECT_NE(traced_->output.find("You entered 2.000000"), std::string::npos) << traced_->output;
    EXPECT_NE(traced_->output.find("You entered 4.000000"), std::string::npos) << traced_->output;
    EXPECT_NE(traced_->output.find("2.000000 * 4.000000 = 8.000000 "), std::string::npos) << traced_->output;
    EXPECT_TRUE(vcd_->starts_with("$version mulcon-sim $end\n$timescale 1 ns $end\n")) << vcd_->substr(0, 200);
    EXPECT_EQ(plain_->errors.find("guest error"), std::string::npos) << "the real image makes none: " << plain_->errors;
}

// The simulator's lines without the host time, which no two runs share.
std::string withoutHostTime(const std::string& text)
{
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("host time")) {
            kept += line + '\n';
        }
    }
    return kept;
}

TEST_F(VcdCalculatorTest, TraceChangesNeitherOutputNorCycleCounts)
{
    EXPECT_EQ(traced_->output, plain_->output);
    const std::string figures = withoutHostTime(traced_->errors);
    EXPECT_NE(figures.find("\ncycles "), std::string::npos) << figures;
    EXPECT_EQ(figures, withoutHostTime(plain_->errors)) << "the stop reason, instructions, cycles, simulated time";
}

TEST_F(VcdCalculatorTest, DecodedTransmitLineIsTheConsoleOutput)
{
    const Decoded decoded = decode(kTxPin, 19231);
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.bytes, traced_->output);
}

TEST_F(VcdCalculatorTest, DecodedReceiveLineIsTheInput)
{
    const Decoded decoded = decode(kRxPin, 19231);
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.bytes, kInput);
}

TEST_F(VcdCalculatorTest, WrongBaudRateDoesNotDecodeTheOutput)
{
    const Decoded decoded = decode(kTxPin, 18000);
    EXPECT_TRUE(decoded.status != 0 || decoded.bytes != traced_->output);
}

// Inside a character every change of the line lies a whole number of bits after the falling edge
// of its start bit; the bit time is the total of those offsets over the bits they span. The
// shortest interval between two changes, one bit, tells the bits apart.
TEST_F(VcdCalculatorTest, BitTimeIsThatOf19230Baud)
{
    const auto changes = parseVcd(*vcd_).at(kTxPin);
    ASSERT_GT(changes.size(), 100u);
    uint64_t shortestInterval = UINT64_MAX;
    for (size_t i = 1; i < changes.size(); ++i) {
        shortestInterval = std::min(shortestInterval, changes[i].first - changes[i - 1].first);
    }
    const double shortest = static_cast<double>(shortestInterval);
    double offsets = 0.0;
    double bits = 0.0;
    size_t characters = 0;
    double frameStart = 0.0;
    bool inFrame = false;
    for (const auto& [time, level] : changes) {
        const double t = static_cast<double>(time);
        if (inFrame && t - frameStart > 9.5 * shortest) { // past the stop bit of 8N1
            inFrame = false;
        }
        if (!inFrame && level == '0') {
            inFrame = true;
            frameStart = t;
            ++characters;
        } else if (inFrame) {
            offsets += t - frameStart;
            bits += std::round((t - frameStart) / shortest);
        }
    }
    const double bit = offsets / bits;
    std::cout << std::fixed << std::setprecision(3) << "bit time " << bit << " ns from " << characters
              << " characters, " << bits << " bit offsets; 1 / 19230.77 s = " << kBitNs << " ns\n";
    EXPECT_GT(characters, 100u);
    EXPECT_NEAR(bit, kBitNs, kBitNs * 0.001);
}

TEST_F(VcdCalculatorTest, SysTickPulsesEveryMillisecondWithItsExceptionNumber)
{
    const Changes changes = parseVcd(*vcd_);
    const std::vector<uint64_t> entries = timesOf(changes.at("SysTick"), '1');
    ASSERT_GT(entries.size(), 10u);
    for (size_t i = 1; i < entries.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(entries[i] - entries[i - 1]), 1e6, 1e3) << "pulse " << i;
    }
    std::string ipsr;
    for (int bit = 5; bit >= 0; --bit) {
        ipsr += levelAt(changes.at("IPSR[" + std::to_string(bit) + "]"), entries[0]);
    }
    EXPECT_EQ(ipsr, "001111") << "exception 15 active";
    const std::vector<uint64_t> returns = timesOf(changes.at("SysTick"), '0');
    ASSERT_GT(returns.size(), 1u);
    EXPECT_GT(returns[1], entries[0]) << "the first return ends the first pulse";
    EXPECT_LT(returns[1], entries[0] + 100000) << "a handler that only counts takes well under 100 us";
}

TEST_F(VcdCalculatorTest, PrimaskIsSetDuringStartUpAndClearedBeforeTheFirstTick)
{
    const Changes changes = parseVcd(*vcd_);
    const auto& primask = changes.at("PRIMASK");
    ASSERT_GE(primask.size(), 3u);
    EXPECT_EQ(primask[0].first, 0u);
    EXPECT_EQ(primask[0].second, '0') << "clear at reset";
    EXPECT_EQ(primask[1].second, '1') << "masked by the reset handler";
    EXPECT_EQ(primask[2].second, '0');
    EXPECT_LT(primask[2].first, timesOf(changes.at("SysTick"), '1').at(0));
}

TEST_F(VcdCalculatorTest, PinsAreUndrivenUntilRoutedAndIdleHighThen)
{
    const Changes changes = parseVcd(*vcd_);
    for (const char* pin : {kTxPin, kRxPin}) {
        const auto& pinChanges = changes.at(pin);
        ASSERT_GE(pinChanges.size(), 2u) << pin;
        EXPECT_EQ(pinChanges[0].second, 'z') << pin << " at reset";
        EXPECT_EQ(pinChanges[1].second, '1') << pin << " routed: the idle line";
        EXPECT_GT(pinChanges[1].first, 0u) << pin;
    }
}

// A trace that cannot be written stops the run at once with status 1 and one line; one that reaches
// its size limit ends there, complete up to that moment, and the run goes on.
struct TraceEnd {
    const char* name;
    std::string options;
    std::string shell; // "{dir}" stands for the test's directory
    int status;
    std::string line; // the simulator's line about the trace
    bool fullRun;     // the console output is the whole pass, and the run's own reason follows
};

class VcdTraceEnd : public VcdCalculatorTest, public ::testing::WithParamInterface<TraceEnd> {};

TEST_P(VcdTraceEnd, IsToldAtOnce)
{
    const TraceEnd& c = GetParam();
    std::string shell = c.shell;
    if (const auto at = shell.find("{dir}"); at != std::string::npos) {
        shell.replace(at, 5, quoted(*dir_));
    }
    const SimRun run = simulate(c.name, c.options, shell);
    EXPECT_TRUE(WIFEXITED(run.status)) << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), c.status) << run.errors;
    EXPECT_EQ(run.errors.find("mulcon-sim: " + c.line), 0u) << run.errors;
    if (c.fullRun) {
        EXPECT_EQ(run.output, plain_->output);
        EXPECT_EQ(run.errors.find("mulcon-sim: end of input"), run.errors.find('\n') + 1) << run.errors;
        return;
    }
    EXPECT_LT(run.output.size(), plain_->output.size() / 2) << "the run stopped at the error, not at its end";
    EXPECT_EQ(run.errors, "mulcon-sim: " + c.line + "\n");
}

TEST_F(VcdCalculatorTest, TraceCutAtItsLimitIsCompleteUpToThere)
{
    const fs::path path = *dir_ / "cut.vcd";
    const SimRun run = simulate("cut", "--vcd-limit 4k --vcd " + quoted(path));
    const std::string text = readFile(path);
    EXPECT_GE(text.size(), 4096u);
    EXPECT_LT(text.size(), 4096u + 200u) << "the cut comes at the time step that reaches the limit";
    EXPECT_TRUE(text.ends_with("\n"));
    EXPECT_EQ(text, vcd_->substr(0, text.size())) << "the same trace as far as it goes";
    const auto cutAt = run.errors.find(" ns of simulated time");
    ASSERT_NE(cutAt, std::string::npos) << run.errors;
    const std::string time = run.errors.substr(run.errors.rfind(' ', cutAt - 1) + 1);
    EXPECT_NE(text.rfind("\n#" + time.substr(0, time.find(' ')) + "\n"), std::string::npos) << "its last time step";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VcdTraceEnd,
    ::testing::Values(TraceEnd{"FullDevice", "--vcd /dev/full", "", 1,
                               "writing the VCD file /dev/full failed: No space left on device", false},
                      // The file may grow to 16 blocks of 512 bytes; the write that passes them fails.
                      TraceEnd{"FullFileMidRun", "--vcd trace.vcd", "cd {dir} && ulimit -f 16 && trap '' XFSZ && ", 1,
                               "writing the VCD file trace.vcd failed: File too large", false},
                      TraceEnd{"SizeLimit", "--vcd-limit 4k --vcd /dev/null", "", 0,
                               "the VCD file /dev/null reached its size limit of 4096 bytes; it ends at ", true}),
    [](const ::testing::TestParamInfo<TraceEnd>& info) { return std::string(info.param.name); });

} // namespace
