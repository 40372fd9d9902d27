// The trace of a device model: pins routed by PORTB, characters at bit level in nanoseconds, the
// exception and PRIMASK signals, clock changes, the end of a run, and a run that stays the same.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "device.h"
#include "vcd_trace.h"

using mulcon::model::Cycles;
using mulcon::model::Device;
using mulcon::trace::VcdTrace;

namespace {

constexpr uint32_t kPortbPcr1 = 0x4004A004u;
constexpr uint32_t kPortbPcr2 = 0x4004A008u;
constexpr uint32_t kLpuartStat = 0x40054004u;
constexpr uint32_t kLpuartCtrl = 0x40054008u;
constexpr uint32_t kLpuartData = 0x4005400Cu;
constexpr uint32_t kMcgS = 0x40064006u;
constexpr uint32_t kMuxAlt2 = 2u << 8;
constexpr uint32_t kMuxGpio = 1u << 8;
constexpr uint32_t kCtrlTe = 1u << 19;
constexpr uint32_t kCtrlRe = 1u << 18;
constexpr Cycles kBit = 2496; // 52 us at 48 MHz

// The clocks after the clock setup: the core from HIRC at 48 MHz, MCGIRCLK 4 MHz as the LPUART
// clock, 4 MHz / (26 x 8) = 19230.77 baud, 8N1; PORTB and LPUART0 clocked.
void presetRunningClocks(Device& device)
{
    device.sim().setValue("CLKDIV1", 0x00010000u);
    device.mcg().setValue("SC", 0x02u);
    device.mcg().setValue("MC", 0x80u);
    device.mcg().setValue("C1", 0x02u);
    device.mcg().setValue("C2", 0x01u);
    device.mcg().setField("S", 2, 2, 0u);
    device.sim().setValue("SCGC5", (1u << 10) | (1u << 20));
    device.sim().setField("SOPT2", 26, 2, 3u);
    device.lpuart0().setValue("BAUD", (25u << 24) | 8u);
}

// The bus accesses reach the trace as the core hands them on.
void observeBus(Device& device, VcdTrace& trace)
{
    device.bus().setObserver([&trace](const mulcon::model::Access& access, const std::string& fields) {
        trace.busAccess(access, fields, 0);
    });
}

class VcdTraceTest : public ::testing::Test {
  protected:
    void attach()
    {
        trace = std::make_unique<VcdTrace>(device, out);
        observeBus(device, *trace);
    }
    void at(Cycles cycles) { device.timeline().advanceTo(cycles); }
    void write(uint32_t address, uint32_t value) { ASSERT_FALSE(device.bus().write(address, 32, value).fault); }
    uint32_t read(uint32_t address, uint32_t width) { return device.bus().read(address, width).value; }
    // Everything after the declarations and the initial values.
    std::string changes()
    {
        EXPECT_TRUE(trace->finish());
        const std::string text = out.str();
        const std::string initial = "0+\n0,\n$end\n";
        const size_t end = text.find(initial);
        EXPECT_NE(end, std::string::npos) << text;
        return end == std::string::npos ? text : text.substr(end + initial.size());
    }

    Device device;
    std::ostringstream out;
    std::unique_ptr<VcdTrace> trace;
};

TEST_F(VcdTraceTest, DeclaresThePinsAndCoreSignalsInNamedScopes)
{
    attach();
    trace->finish();
    EXPECT_EQ(out.str().substr(0, out.str().find("$enddefinitions")), "$version mulcon-sim $end\n"
                                                                      "$timescale 1 ns $end\n"
                                                                      "$scope module QT21H6 $end\n"
                                                                      "$scope module PORTB $end\n"
                                                                      "$var wire 1 ! PTB1_LPUART0_TX $end\n"
                                                                      "$var wire 1 \" PTB2_LPUART0_RX $end\n"
                                                                      "$upscope $end\n"
                                                                      "$scope module core $end\n"
                                                                      "$var wire 1 % SysTick $end\n"
                                                                      "$var wire 1 & PRIMASK $end\n"
                                                                      "$var wire 1 ' IPSR[0] $end\n"
                                                                      "$var wire 1 ( IPSR[1] $end\n"
                                                                      "$var wire 1 ) IPSR[2] $end\n"
                                                                      "$var wire 1 * IPSR[3] $end\n"
                                                                      "$var wire 1 + IPSR[4] $end\n"
                                                                      "$var wire 1 , IPSR[5] $end\n"
                                                                      "$upscope $end\n"
                                                                      "$upscope $end\n");
}

TEST_F(VcdTraceTest, TransmitLineAppearsWhenRoutedAndShowsEachBit)
{
    presetRunningClocks(device);
    attach();
    at(480);
    write(kPortbPcr1, kMuxAlt2);
    at(960);
    write(kPortbPcr2, kMuxAlt2);
    write(kLpuartCtrl, kCtrlTe);
    at(4800);
    write(kLpuartData, 'A'); // 0x41: start, 1000 0010 LSB first, stop
    at(4800 + 10 * kBit);
    EXPECT_EQ(changes(), "#10000\n1!\n"
                         "#20000\n1\"\n"
                         "#100000\n0!\n"
                         "#152000\n1!\n"
                         "#204000\n0!\n"
                         "#464000\n1!\n"
                         "#516000\n0!\n"
                         "#568000\n1!\n"
                         "#620000\n");
}

TEST_F(VcdTraceTest, ReceivePinIsUndrivenWhileNotRouted)
{
    presetRunningClocks(device);
    attach();
    const uint8_t input = 0x55; // alternating bits
    device.lpuart0().queueInput(&input, 1);
    at(480);
    write(kPortbPcr2, kMuxAlt2);
    at(4800);
    write(kLpuartCtrl, kCtrlRe); // the enabled receiver takes the queued byte
    at(4800 + 5 * kBit + kBit / 2);
    write(kPortbPcr2, kMuxGpio); // mid-character: the rest is not on the pin
    at(33600);
    write(kPortbPcr2, kMuxAlt2); // back on the idle line
    EXPECT_EQ(changes(), "#10000\n1\"\n"
                         "#100000\n0\"\n"
                         "#152000\n1\"\n"
                         "#204000\n0\"\n"
                         "#256000\n1\"\n"
                         "#308000\n0\"\n"
                         "#360000\n1\"\n"
                         "#386000\nz\"\n"
                         "#700000\n1\"\n");
}

TEST_F(VcdTraceTest, ExceptionNumberSysTickAndPrimask)
{
    presetRunningClocks(device);
    attach();
    at(48);
    trace->primaskChanged(true);
    at(96);
    trace->primaskChanged(false);
    at(480);
    trace->exceptionEntered(15, 0x100); // SysTick: IPSR 001111
    at(960);
    trace->exceptionEntered(3, 0x200); // HardFault on top: IPSR 000011, SysTick still active
    at(1440);
    trace->exceptionReturned(3, 0x200);
    at(1920);
    trace->exceptionReturned(15, 0x100);
    at(2400);
    trace->exceptionReturned(15, 0x100); // not active: nothing changes
    EXPECT_EQ(changes(), "#1000\n1&\n"
                         "#2000\n0&\n"
                         "#10000\n1%\n1'\n1(\n1)\n1*\n"
                         "#20000\n0)\n0*\n"
                         "#30000\n1)\n1*\n"
                         "#40000\n0%\n0'\n0(\n0)\n0*\n"
                         "#50000\n");
}

TEST_F(VcdTraceTest, TimeFollowsTheCoreClockAcrossItsChange)
{
    attach(); // reset clocks: LIRC 8 MHz / 2, the core at 4 MHz
    at(400);  // 100 us
    presetRunningClocks(device);
    read(kMcgS, 8); // the poll that sees the new clock source
    at(400 + 48);   // 1 us at 48 MHz
    trace->primaskChanged(true);
    EXPECT_EQ(changes(), "#101000\n1&\n");
}

TEST_F(VcdTraceTest, FinishCutsACharacterStillOnTheLine)
{
    presetRunningClocks(device);
    write(kPortbPcr1, kMuxAlt2);
    attach();
    write(kLpuartCtrl, kCtrlTe);
    at(4800);
    write(kLpuartData, 'A');
    at(4800 + 3 * kBit + 48);
    EXPECT_TRUE(trace->finish());
    EXPECT_TRUE(out.str().ends_with("$end\n#100000\n0!\n#152000\n1!\n#204000\n0!\n#257000\n")) << out.str();
}

TEST_F(VcdTraceTest, SystemResetCutsTheCharacterAndTheTimeRunsOn)
{
    presetRunningClocks(device);
    write(kPortbPcr1, kMuxAlt2);
    attach();
    write(kLpuartCtrl, kCtrlTe);
    at(4800);
    trace->primaskChanged(true);
    trace->exceptionEntered(15, 0x100);
    write(kLpuartData, 'A');
    at(4800 + 2 * kBit);
    read(kLpuartStat, 32); // the last look before the reset
    device.reset();        // the timeline restarts at 0, the core at the reset clock (4 MHz)
    at(40);                // 10 us
    trace->primaskChanged(true);
    EXPECT_EQ(changes(), "#100000\n0!\n1%\n1&\n1'\n1(\n1)\n1*\n"
                         "#152000\n1!\n"
                         "#204000\nz!\n0%\n0&\n0'\n0(\n0)\n0*\n"
                         "#214000\n1&\n");
}

// Records what reaches it, to see that the trace hands every call on.
class Recorder : public mulcon::sim::CoreObserver {
  public:
    void exceptionEntered(uint32_t number, uint32_t returnAddress) override
    {
        log << "enter " << number << ' ' << returnAddress << ';';
    }
    void exceptionReturned(uint32_t number, uint32_t resumeAddress) override
    {
        log << "return " << number << ' ' << resumeAddress << ';';
    }
    void faultRaised(const mulcon::sim::FaultRecord& fault) override
    {
        log << "fault " << fault.cause << ' ' << fault.pc << ';';
    }
    void busAccess(const mulcon::model::Access& access, const std::string& fields, uint32_t pc) override
    {
        log << "access " << std::hex << access.address << std::dec << ' ' << fields << ' ' << pc << ';';
    }
    std::ostringstream log;
};

TEST(VcdTraceAlongsideTest, HandsEveryCoreCallOn)
{
    Device device;
    std::ostringstream out;
    Recorder recorder;
    VcdTrace trace(device, out, &recorder);
    trace.exceptionEntered(15, 0x100);
    trace.faultRaised({"unaligned data access", 0x200});
    trace.exceptionReturned(15, 0x102);
    const mulcon::model::Access access{kPortbPcr1, kPortbPcr1, 32, mulcon::model::AccessForm::Plain, true, kMuxAlt2};
    trace.busAccess(access, "PORTB.PCR1.MUX=2", 0x300);
    EXPECT_EQ(recorder.log.str(),
              "enter 15 256;fault unaligned data access 512;return 15 258;access 4004a004 PORTB.PCR1.MUX=2 768;");
}

// What the firmware can see of a short exchange: the time of each STAT read and its value, and
// what reaches the host side.
std::vector<uint64_t> exchange(Device& device, const std::function<void()>& attach)
{
    std::vector<uint64_t> seen;
    presetRunningClocks(device);
    device.lpuart0().setTransmitSink([&](uint8_t byte) { seen.push_back(device.timeline().now() << 8 | byte); });
    attach();
    const uint8_t input[] = {'4', '\n'};
    device.lpuart0().queueInput(input, sizeof input);
    device.bus().write(kPortbPcr1, 32, kMuxAlt2);
    device.bus().write(kPortbPcr2, 32, kMuxAlt2);
    device.bus().write(kLpuartCtrl, 32, kCtrlTe | kCtrlRe);
    for (char c : std::string("Hi")) {
        while ((device.bus().read(kLpuartStat, 32).value & (1u << 23)) == 0) {
            device.timeline().advanceBy(100);
        }
        device.bus().write(kLpuartData, 32, static_cast<uint8_t>(c));
    }
    for (int received = 0; received < 2; device.timeline().advanceBy(100)) {
        const uint32_t stat = device.bus().read(kLpuartStat, 32).value;
        seen.push_back(device.timeline().now() << 32 | stat);
        if ((stat & (1u << 21)) != 0) {
            seen.push_back(device.bus().read(kLpuartData, 32).value);
            ++received;
        }
    }
    device.timeline().advanceBy(30 * kBit);
    seen.push_back(device.timeline().nextEventTime());
    return seen;
}

TEST(VcdTraceRunTest, TracedRunSeesTheSameTimesAndValues)
{
    Device plain;
    const std::vector<uint64_t> expected = exchange(plain, [] {});
    Device traced;
    std::ostringstream out;
    std::unique_ptr<VcdTrace> trace;
    const std::vector<uint64_t> seen = exchange(traced, [&] {
        trace = std::make_unique<VcdTrace>(traced, out);
        observeBus(traced, *trace);
    });
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(trace->finish());
    EXPECT_NE(out.str().find("\n0\"\n"), std::string::npos) << "the input is on the receive pin";
    EXPECT_NE(out.str().find("\n0!\n"), std::string::npos) << "the output is on the transmit pin";
}

} // namespace
