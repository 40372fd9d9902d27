#include "command_dispatcher.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "fake_target.h"
#include "hex.h"
#include "packet.h"
#include "target_description.h"

namespace mulcon::gdb {
namespace {

using test::FakeTarget;

class Dispatcher : public testing::Test {
  protected:
    std::string ask(std::string_view payload)
    {
        Reply reply = dispatcher.handle(payload);
        EXPECT_EQ(reply.action, Action::None) << payload;
        EXPECT_EQ(reply.packets.size(), 1u) << payload;
        return reply.packets.empty() ? std::string{} : reply.packets.back();
    }

    FakeTarget target;
    CommandDispatcher dispatcher{target};
};

// Refused requests: the answer, and nothing about the target changed.
struct RefusalCase {
    const char* packet;
    const char* answer;
};

class Refusals : public Dispatcher, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, AnswerWithoutChangingTheTarget)
{
    ASSERT_EQ(ask("Z0,10,2"), "OK"); // something in place that a bad request must not disturb
    auto before = target.observableState();
    EXPECT_EQ(ask(GetParam().packet), GetParam().answer);
    EXPECT_EQ(target.observableState(), before);
    EXPECT_EQ(target.resumes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, Refusals,
    testing::Values(
        // memory reads
        RefusalCase{"m", "E01"}, RefusalCase{"m20000000", "E01"}, RefusalCase{"m2000000g,4", "E01"},
        RefusalCase{"m20000000,", "E01"}, RefusalCase{"m,4", "E01"}, RefusalCase{"m20000000,0", "E01"},
        RefusalCase{"m100000000,4", "E01"}, RefusalCase{"m20000000,4,4", "E01"}, RefusalCase{"m30000000,4", "E03"},
        RefusalCase{"mffffffff,4", "E03"}, RefusalCase{"m1000,1", "E03"},
        // memory writes
        RefusalCase{"M20000000,4:0011223", "E01"}, RefusalCase{"M20000000,4:001122", "E01"},
        RefusalCase{"M20000000,2:00112233", "E01"}, RefusalCase{"M20000000,4:0011zz33", "E01"},
        RefusalCase{"M20000000,4", "E01"}, RefusalCase{"M20000000:00", "E01"},
        RefusalCase{"M00000000,4:00112233", "E03"}, RefusalCase{"M20000ffe,4:00112233", "E03"},
        RefusalCase{"Mfffffffe,4:00112233", "E03"}, RefusalCase{"M30000000,1:00", "E03"},
        RefusalCase{"X20000000,2:a", "E01"}, RefusalCase{"X20000000,1:ab", "E01"}, RefusalCase{"X20000000,1:}", "E01"},
        RefusalCase{"X20000000,1", "E01"}, RefusalCase{"X30000000,1:a", "E03"}, RefusalCase{"X00000010,1:a", "E03"},
        // registers
        RefusalCase{"g1", "E01"}, RefusalCase{"G00", "E01"}, RefusalCase{"p", "E01"}, RefusalCase{"pzz", "E01"},
        RefusalCase{"p15", "E02"}, RefusalCase{"pffffffff", "E02"}, RefusalCase{"p100000000", "E01"},
        RefusalCase{"P15=00000000", "E02"}, RefusalCase{"P0=0000", "E01"}, RefusalCase{"P0", "E01"},
        RefusalCase{"P0=0000000g", "E01"}, RefusalCase{"P=00000000", "E01"}, RefusalCase{"P0=000000000", "E01"},
        // breakpoints and watchpoints
        RefusalCase{"Z0,101,2", "E01"}, RefusalCase{"Z0,100,4", "E01"}, RefusalCase{"Z0,100", "E01"},
        RefusalCase{"Z0,100,2;X1,0", "E01"}, RefusalCase{"Z0100,2", "E01"}, RefusalCase{"Z0,zz,2", "E01"},
        RefusalCase{"Z1,100,1", "E01"}, RefusalCase{"Z0,300,2", "E04"}, RefusalCase{"Z1,20000000,2", "E04"},
        RefusalCase{"Z2,20000000,0", "E01"}, RefusalCase{"Z2,ffffffff,2", "E01"}, RefusalCase{"Z2,30000000,4", "E04"},
        RefusalCase{"Z3,20000ffe,4", "E04"}, RefusalCase{"z0,11,2", "E01"}, RefusalCase{"Z5,0,2", ""},
        RefusalCase{"Z", ""}, RefusalCase{"Zx,0,2", ""},
        // threads, run control, detach
        RefusalCase{"Hx0", "E01"}, RefusalCase{"Hg", "E01"}, RefusalCase{"Hgzz", "E01"}, RefusalCase{"Hcp1.", "E01"},
        RefusalCase{"vCont;x", "E01"}, RefusalCase{"vCont;", "E01"}, RefusalCase{"vCont;c:zz", "E01"},
        RefusalCase{"vCont;C", "E01"}, RefusalCase{"vCont;s;r0,2", "E01"}, RefusalCase{"cxyz", "E01"},
        RefusalCase{"c100000000", "E01"}, RefusalCase{"C", "E01"}, RefusalCase{"C05;", "E01"}, RefusalCase{"S5", "E01"},
        RefusalCase{"C05;zz", "E01"}, RefusalCase{"D;zz", "E01"}, RefusalCase{"Dx", "E01"},
        // queries
        RefusalCase{"qXfer:features:read:other.xml:0,10", "E01"},
        RefusalCase{"qXfer:features:read:target.xml:0", "E01"},
        RefusalCase{"qXfer:features:read:target.xml:0,0", "E01"},
        RefusalCase{"qXfer:features:read:target.xml:z,10", "E01"}, RefusalCase{"qRcmd,72657", "E01"},
        RefusalCase{"qRcmd,zz", "E01"},
        // unknown packets get the empty answer
        RefusalCase{"qFoo", ""}, RefusalCase{"vMustReplyEmpty", ""}, RefusalCase{"!", ""},
        RefusalCase{"QStartNoAckMode", ""}, RefusalCase{"vKill;1", ""}, RefusalCase{"\x01\xff", ""},
        RefusalCase{"", ""}));

TEST_F(Dispatcher, SupportedAdvertisesPacketSizeAndFeatures)
{
    std::string reply = ask("qSupported:multiprocess+;swbreak+;hwbreak+;xmlRegisters=i386");
    EXPECT_EQ(reply, "PacketSize=1000;qXfer:features:read+;swbreak+;hwbreak+;vContSupported+");
    EXPECT_EQ(std::stoul(reply.substr(11, 4), nullptr, 16), kMaxPayload);
}

// Reads the document the way GDB does, `length` bytes at a time, and joins the pieces.
std::string readDescription(CommandDispatcher& dispatcher, uint32_t length)
{
    std::string document;
    for (int round = 0; round < 10000; ++round) {
        std::string request =
            "qXfer:features:read:target.xml:" + encodeHexNumber(static_cast<uint32_t>(document.size())) + "," +
            encodeHexNumber(length);
        Reply reply = dispatcher.handle(request);
        const std::string& packet = reply.packets.at(0);
        EXPECT_LE(packet.size(), kMaxPayload);
        auto bytes = unescapeBinary(std::string_view(packet).substr(1));
        EXPECT_TRUE(bytes.has_value());
        EXPECT_LE(bytes->size(), length);
        document.append(bytes->begin(), bytes->end());
        if (packet[0] == 'l') {
            return document;
        }
        EXPECT_EQ(packet[0], 'm');
    }
    ADD_FAILURE() << "no end of document";
    return document;
}

TEST_F(Dispatcher, TargetDescriptionReadsBackWholeInAnyChunkSize)
{
    for (uint32_t length : {1u, 7u, 64u, 0xffbu, 0xffffffffu}) {
        EXPECT_EQ(readDescription(dispatcher, length), targetDescriptionXml()) << length;
    }
    EXPECT_EQ(ask("qXfer:features:read:target.xml:ffff,10"), "l");
}

std::vector<std::string> registersOf(const std::string& feature)
{
    std::vector<std::string> names;
    std::regex reg("<reg name=\"([a-z0-9]+)\" bitsize=\"32\"");
    for (auto it = std::sregex_iterator(feature.begin(), feature.end(), reg); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

std::string featureText(const std::string& xml, const std::string& name)
{
    size_t begin = xml.find("<feature name=\"" + name + "\">");
    size_t end = xml.find("</feature>", begin);
    return begin == std::string::npos ? std::string{} : xml.substr(begin, end - begin);
}

TEST(TargetDescription, DescribesTheArmv6mRegistersInWireOrder)
{
    const std::string& xml = targetDescriptionXml();
    EXPECT_EQ(registersOf(featureText(xml, "org.gnu.gdb.arm.m-profile")),
              (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12",
                                        "sp", "lr", "pc", "xpsr"}));
    EXPECT_EQ(registersOf(featureText(xml, "org.gnu.gdb.arm.m-system")),
              (std::vector<std::string>{"msp", "psp", "primask", "control"}));
    EXPECT_EQ(registersOf(xml).size(), kRegisterCount);
    EXPECT_EQ(xml.find("basepri"), std::string::npos);
    EXPECT_EQ(xml.find("faultmask"), std::string::npos);
    EXPECT_NE(xml.find("<architecture>arm</architecture>"), std::string::npos);
}

TEST_F(Dispatcher, RegistersByNumberAndAll)
{
    target.registers[15] = 0x000004B5u;
    std::string all = ask("g");
    ASSERT_EQ(all.size(), kRegisterCount * 8);
    EXPECT_EQ(all.substr(15 * 8, 8), "b5040000");
    EXPECT_EQ(ask("pf"), "b5040000");
    EXPECT_EQ(ask("p14"), encodeRegister(target.registers[20]));

    EXPECT_EQ(ask("P13=01000000"), "OK");
    EXPECT_EQ(target.registers[19], 1u);

    std::string written;
    for (unsigned i = 0; i < kRegisterCount; ++i) {
        written += encodeRegister(0xA0000000u + i);
    }
    EXPECT_EQ(ask("G" + written), "OK");
    for (unsigned i = 0; i < kRegisterCount; ++i) {
        EXPECT_EQ(target.registers[i], 0xA0000000u + i);
    }
    EXPECT_EQ(ask("g"), written);
}

TEST_F(Dispatcher, GRejectsOneBadDigitWithoutWritingAny)
{
    auto before = target.registers;
    std::string written(kRegisterCount * 8, '0');
    written.back() = 'x';
    EXPECT_EQ(ask("G" + written), "E01");
    EXPECT_EQ(target.registers, before);
}

TEST_F(Dispatcher, MemoryReadsStopAtTheEndOfMappedMemory)
{
    EXPECT_EQ(ask("m10,4"), "10111213");
    EXPECT_EQ(ask("mfe,10"), "feff");
    EXPECT_EQ(ask("m20000ffe,2"), encodeHexBytes(std::span(target.ram).subspan(0xffe, 2)));
}

TEST_F(Dispatcher, MemoryReadsAreCutToThePacketSize)
{
    std::string reply = ask("m20000000,ffffffff");
    EXPECT_EQ(reply.size(), kMaxPayload);
    EXPECT_EQ(reply, encodeHexBytes(std::span(target.ram).first(kMaxPayload / 2)));
}

TEST_F(Dispatcher, MemoryWritesHexAndBinary)
{
    EXPECT_EQ(ask("M20000010,3:a1b2c3"), "OK");
    EXPECT_EQ(target.ram[0x10], 0xA1);
    EXPECT_EQ(target.ram[0x12], 0xC3);

    std::vector<uint8_t> data{'$', '#', '}', '*', 0x03, 0x00, 'x'};
    EXPECT_EQ(ask("X20000020,7:" + escapeBinary(data)), "OK");
    EXPECT_EQ(std::vector<uint8_t>(target.ram.begin() + 0x20, target.ram.begin() + 0x27), data);
    EXPECT_EQ(ask("X20000020,0:"), "OK");
    EXPECT_EQ(ask("M20000000,0:"), "OK");
}

TEST_F(Dispatcher, BreakpointsAreIdempotentAndHardwareOnesLimited)
{
    EXPECT_EQ(ask("Z0,40,2"), "OK");
    EXPECT_EQ(ask("Z0,40,2"), "OK");
    EXPECT_EQ(ask("Z0,44,3"), "OK");
    EXPECT_EQ(target.softwareBreakpoints, (std::set<uint32_t>{0x40, 0x44}));
    EXPECT_EQ(ask("z0,40,2"), "OK");
    EXPECT_EQ(ask("z0,40,2"), "OK");
    EXPECT_EQ(target.softwareBreakpoints, (std::set<uint32_t>{0x44}));

    EXPECT_EQ(ask("Z1,50,2"), "OK");
    EXPECT_EQ(ask("Z1,52,2"), "OK");
    EXPECT_EQ(ask("Z1,54,2"), "E04");
    EXPECT_EQ(ask("z1,50,2"), "OK");
    EXPECT_EQ(ask("Z1,54,2"), "OK");
    EXPECT_EQ(target.hardwareBreakpoints, (std::set<uint32_t>{0x52, 0x54}));
}

TEST_F(Dispatcher, WatchpointsByKind)
{
    EXPECT_EQ(ask("Z2,20000010,2"), "OK");
    EXPECT_EQ(ask("Z3,20000020,4"), "OK");
    EXPECT_EQ(ask("Z4,20000030,1"), "OK");
    using W = std::tuple<WatchType, uint32_t, uint32_t>;
    EXPECT_EQ(target.watchpoints, (std::set<W>{{WatchType::Write, 0x20000010u, 2u},
                                               {WatchType::Read, 0x20000020u, 4u},
                                               {WatchType::Access, 0x20000030u, 1u}}));
    EXPECT_EQ(ask("z3,20000020,4"), "OK");
    EXPECT_EQ(target.watchpoints.size(), 2u);
}

TEST_F(Dispatcher, LeftoverBreakpointsAreRemovedForTheNextClient)
{
    ask("Z0,40,2");
    ask("Z1,42,2");
    ask("Z2,20000010,2");
    ask("Z4,20000000,4");
    ask("z4,20000000,4");
    dispatcher.removeAllBreakpoints();
    EXPECT_TRUE(target.softwareBreakpoints.empty());
    EXPECT_TRUE(target.hardwareBreakpoints.empty());
    EXPECT_TRUE(target.watchpoints.empty());
}

struct StopCase {
    const char* name;
    StopReason reason;
    const char* withSwBreak;    // when the client announced swbreak+ and hwbreak+
    const char* withoutSwBreak; // when it did not
};

class StopReplies : public testing::TestWithParam<StopCase> {};

TEST_P(StopReplies, CarryTheSignalAndCause)
{
    FakeTarget target;
    CommandDispatcher plain(target);
    CommandDispatcher announced(target);
    announced.handle("qSupported:swbreak+;hwbreak+");
    EXPECT_EQ(announced.reportStop(GetParam().reason), GetParam().withSwBreak);
    EXPECT_EQ(plain.reportStop(GetParam().reason), GetParam().withoutSwBreak);
    EXPECT_EQ(announced.handle("?").packets, std::vector<std::string>{GetParam().withSwBreak});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopReplies,
    testing::Values(
        StopCase{"Reset", {StopKind::Reset}, "T05", "T05"}, StopCase{"Step", {StopKind::Step}, "T05", "T05"},
        StopCase{"SoftwareBreakpoint", {StopKind::Breakpoint, BreakpointType::Software}, "T05swbreak:;", "T05"},
        StopCase{"HardwareBreakpoint", {StopKind::Breakpoint, BreakpointType::Hardware}, "T05hwbreak:;", "T05"},
        StopCase{"WriteWatch",
                 {StopKind::Watchpoint, {}, WatchType::Write, 0x20000010u},
                 "T05watch:20000010;",
                 "T05watch:20000010;"},
        StopCase{"ReadWatch",
                 {StopKind::Watchpoint, {}, WatchType::Read, 0x1ffffe04u},
                 "T05rwatch:1ffffe04;",
                 "T05rwatch:1ffffe04;"},
        StopCase{"AccessWatch", {StopKind::Watchpoint, {}, WatchType::Access, 0x4u}, "T05awatch:4;", "T05awatch:4;"},
        StopCase{"Interrupted", {StopKind::Interrupted}, "T02", "T02"},
        StopCase{"Fault", {StopKind::Fault}, "T0b", "T0b"}, StopCase{"Halted", {StopKind::Halted}, "T11", "T11"}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

struct RunCase {
    const char* packet;
    Action action;
    std::optional<uint32_t> pc; // written before the run
};

TEST_F(Dispatcher, RunRequestsBecomeActions)
{
    const RunCase cases[] = {
        {"c", Action::Continue, std::nullopt},
        {"s", Action::Step, std::nullopt},
        {"c4b4", Action::Continue, 0x4B4u},
        {"s4b6", Action::Step, 0x4B6u},
        {"C05", Action::Continue, std::nullopt},
        {"S0b;4b8", Action::Step, 0x4B8u},
        {"vCont;c", Action::Continue, std::nullopt},
        {"vCont;s:1;c", Action::Step, std::nullopt},
        {"vCont;C02:-1", Action::Continue, std::nullopt},
        {"vCont;S05:p1.-1", Action::Step, std::nullopt},
        {"vCont;c:0;s", Action::Continue, std::nullopt},
    };
    for (const RunCase& c : cases) {
        target.registers[15] = 0x100u;
        Reply reply = dispatcher.handle(c.packet);
        EXPECT_EQ(reply.action, c.action) << c.packet;
        EXPECT_TRUE(reply.packets.empty()) << c.packet;
        EXPECT_EQ(target.registers[15], c.pc.value_or(0x100u)) << c.packet;
    }
    EXPECT_EQ(target.resumes, 0);
    EXPECT_EQ(target.steps, 0);
    EXPECT_EQ(ask("vCont?"), "vCont;c;C;s;S");
}

TEST_F(Dispatcher, SessionQueries)
{
    EXPECT_EQ(ask("qAttached"), "1");
    EXPECT_EQ(ask("qAttached:1"), "1");
    EXPECT_EQ(ask("Hg0"), "OK");
    EXPECT_EQ(ask("Hc-1"), "OK");
    EXPECT_EQ(ask("Hgp1.1"), "OK");
    EXPECT_EQ(ask("?"), "T05");

    Reply detach = dispatcher.handle("D");
    EXPECT_EQ(detach.action, Action::Detach);
    EXPECT_EQ(detach.packets, std::vector<std::string>{"OK"});
    EXPECT_EQ(dispatcher.handle("D;1").action, Action::Detach);
    Reply kill = dispatcher.handle("k");
    EXPECT_EQ(kill.action, Action::Kill);
    EXPECT_TRUE(kill.packets.empty());
}

TEST_F(Dispatcher, MonitorResetResetsAndReportsTheResetStop)
{
    dispatcher.reportStop(StopReason{StopKind::Interrupted});
    EXPECT_EQ(ask("qRcmd," + encodeHexText("reset")), "OK");
    EXPECT_EQ(target.resets, 1);
    EXPECT_EQ(target.registers[15], 0x40u);
    EXPECT_EQ(ask("?"), "T05");
    EXPECT_EQ(ask("qRcmd," + encodeHexText("  reset\n")), "OK");
    EXPECT_EQ(target.resets, 2);
}

TEST_F(Dispatcher, MonitorHelpAndUnknownCommandsPrintText)
{
    Reply help = dispatcher.handle("qRcmd," + encodeHexText("help"));
    ASSERT_EQ(help.packets.size(), 2u);
    EXPECT_EQ(help.packets[0].substr(0, 1), "O");
    EXPECT_NE(decodeHexBytes(help.packets[0].substr(1)).value().size(), 0u);
    EXPECT_EQ(help.packets[1], "OK");

    Reply unknown = dispatcher.handle("qRcmd," + encodeHexText("halt now"));
    ASSERT_EQ(unknown.packets.size(), 2u);
    auto text = decodeHexBytes(unknown.packets[0].substr(1)).value();
    EXPECT_NE(std::string(text.begin(), text.end()).find("'halt now'"), std::string::npos);
    EXPECT_EQ(unknown.packets[1], "E01");
    EXPECT_EQ(target.resets, 0);

    Reply longest = dispatcher.handle("qRcmd," + encodeHexText(std::string((kMaxPayload - 6) / 2, 'x')));
    ASSERT_EQ(longest.packets.size(), 2u);
    EXPECT_LE(longest.packets[0].size(), kMaxPayload);
}

} // namespace
} // namespace mulcon::gdb
