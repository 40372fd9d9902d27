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
        RefusalCase{"qRcmd,zz", "E01"}, RefusalCase{"qXfer:memory-map:read:x:0,10", "E01"},
        RefusalCase{"qXfer:memory-map:read::0,0", "E01"}, RefusalCase{"qXfer:memory-map:read::", "E01"},
        // flash programming
        RefusalCase{"vFlashErase:0,", "E01"}, RefusalCase{"vFlashErase:zz,40", "E01"},
        RefusalCase{"vFlashErase:ffffffc0,80", "E01"}, RefusalCase{"vFlashErase:20,40", "E03"},
        RefusalCase{"vFlashErase:0,30", "E03"}, RefusalCase{"vFlashErase:20000000,40", "E03"},
        RefusalCase{"vFlashWrite:0", "E01"}, RefusalCase{"vFlashWrite:zz:a", "E01"},
        RefusalCase{"vFlashWrite:0:}", "E01"}, RefusalCase{"vFlashWrite:ff:ab", "E03"},
        RefusalCase{"vFlashWrite:20000000:a", "E03"},
        // unknown packets get the empty answer
        RefusalCase{"qFoo", ""}, RefusalCase{"vMustReplyEmpty", ""}, RefusalCase{"!", ""},
        RefusalCase{"QStartNoAckMode", ""}, RefusalCase{"vKill;1", ""}, RefusalCase{"\x01\xff", ""},
        RefusalCase{"", ""}));

TEST_F(Dispatcher, SupportedAdvertisesPacketSizeAndFeatures)
{
    std::string reply = ask("qSupported:multiprocess+;swbreak+;hwbreak+;xmlRegisters=i386");
    EXPECT_EQ(reply, "PacketSize=1000;qXfer:features:read+;qXfer:memory-map:read+;swbreak+;hwbreak+;vContSupported+");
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
        StopCase{"Trap", {StopKind::Trap}, "T05", "T05"},
        StopCase{"Interrupted", {StopKind::Interrupted}, "T02", "T02"},
        StopCase{"Fault", {StopKind::Fault}, "T0b", "T0b"}, StopCase{"Halted", {StopKind::Halted}, "T11", "T11"},
        StopCase{"Exited", {StopKind::Exited, {}, {}, 0, {}, 7}, "W07", "W07"}),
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
    for (const char* command : {"reset", "  reset halt\n", "reset init"}) {
        dispatcher.reportStop(StopReason{StopKind::Interrupted});
        target.registers[15] = 0x80u;
        Reply reply = dispatcher.handle("qRcmd," + encodeHexText(command));
        EXPECT_EQ(reply.action, Action::None) << command;
        EXPECT_EQ(reply.packets.back(), "OK") << command;
        EXPECT_EQ(target.registers[15], 0x40u) << command;
        EXPECT_EQ(ask("?"), "T05") << command;
    }
    EXPECT_EQ(target.resets, 3);
    Reply run = dispatcher.handle("qRcmd," + encodeHexText("reset run"));
    EXPECT_EQ(run.action, Action::RunFree);
    EXPECT_EQ(run.packets.back(), "OK");
    EXPECT_EQ(target.resets, 4);
}

TEST_F(Dispatcher, MonitorHelpAndUnknownCommandsPrintText)
{
    Reply help = dispatcher.handle("qRcmd," + encodeHexText("help"));
    ASSERT_EQ(help.packets.size(), 2u);
    EXPECT_EQ(help.packets[0].substr(0, 1), "O");
    EXPECT_NE(decodeHexBytes(help.packets[0].substr(1)).value().size(), 0u);
    EXPECT_EQ(help.packets[1], "OK");

    Reply unknown = dispatcher.handle("qRcmd," + encodeHexText("frobnicate now"));
    ASSERT_EQ(unknown.packets.size(), 2u);
    auto text = decodeHexBytes(unknown.packets[0].substr(1)).value();
    EXPECT_NE(std::string(text.begin(), text.end()).find("'frobnicate now'"), std::string::npos);
    EXPECT_EQ(unknown.packets[1], "E01");
    EXPECT_EQ(target.resets, 0);

    // Text longer than one packet takes as many as it needs, none over the size.
    Reply longest = dispatcher.handle("qRcmd," + encodeHexText(std::string((kMaxPayload - 6) / 2, 'x')));
    ASSERT_EQ(longest.packets.size(), 3u);
    std::string joined;
    for (size_t i = 0; i + 1 < longest.packets.size(); ++i) {
        EXPECT_LE(longest.packets[i].size(), kMaxPayload);
        auto part = decodeHexBytes(longest.packets[i].substr(1)).value();
        joined.append(part.begin(), part.end());
    }
    EXPECT_NE(joined.find(std::string((kMaxPayload - 6) / 2, 'x') + "'"), std::string::npos);
    EXPECT_EQ(longest.packets.back(), "E01");
}

TEST_F(Dispatcher, MemoryMapNamesFlashWithItsSectorRamAndPeripherals)
{
    std::string document;
    for (size_t offset = 0;;) {
        std::string reply = ask("qXfer:memory-map:read::" + encodeHexNumber(static_cast<uint32_t>(offset)) + ",40");
        ASSERT_FALSE(reply.empty());
        auto chunk = unescapeBinary(reply.substr(1)).value();
        document.append(chunk.begin(), chunk.end());
        offset += chunk.size();
        if (reply[0] == 'l') {
            break;
        }
        ASSERT_EQ(reply[0], 'm');
    }
    EXPECT_EQ(document, memoryMapXml(target.memoryMap()));
    EXPECT_NE(document.find("<memory type=\"flash\" start=\"0x0\" length=\"0x100\">\n"
                            "    <property name=\"blocksize\">0x40</property>"),
              std::string::npos)
        << document;
    EXPECT_NE(document.find("<memory type=\"ram\" start=\"0x20000000\" length=\"0x1000\"/>"), std::string::npos);
    EXPECT_NE(document.find("<memory type=\"ram\" start=\"0x40054000\" length=\"0x10\"/>"), std::string::npos);
}

TEST_F(Dispatcher, LoadErasesAndProgramsFlashSectors)
{
    EXPECT_EQ(ask("vFlashErase:40,80"), "OK");
    EXPECT_EQ(target.rom[0x3F], 0x3F);
    EXPECT_EQ(target.rom[0x40], 0xFF);
    EXPECT_EQ(target.rom[0xBF], 0xFF);
    EXPECT_EQ(target.rom[0xC0], 0xC0);
    std::vector<uint8_t> data{'#', 0x01, '}', 0x7D};
    EXPECT_EQ(ask("vFlashWrite:42:" + escapeBinary(data)), "OK");
    EXPECT_EQ(std::vector<uint8_t>(target.rom.begin() + 0x42, target.rom.begin() + 0x46), data);
    EXPECT_EQ(ask("vFlashWrite:ed:"), "OK"); // nothing to program (a fuzz finding: an empty buffer)
    EXPECT_EQ(ask("vFlashDone"), "OK");
    EXPECT_EQ(ask("M40,1:00"), "E03"); // outside `load`, flash takes no writes
    EXPECT_EQ(target.erases, 1);
}

// One monitor command: its text, whether it succeeded, and what it did to the target.
struct MonitorCase {
    const char* command;
    const char* output; // a regular expression over the whole text
    bool ok;
};

class MonitorCommands : public Dispatcher, public testing::WithParamInterface<MonitorCase> {
  protected:
    std::string run(std::string_view command, Reply* whole = nullptr)
    {
        Reply reply = dispatcher.handle("qRcmd," + encodeHexText(command));
        std::string text;
        for (size_t i = 0; i + 1 < reply.packets.size(); ++i) {
            EXPECT_EQ(reply.packets[i][0], 'O');
            auto part = decodeHexBytes(reply.packets[i].substr(1)).value();
            text.append(part.begin(), part.end());
        }
        if (whole != nullptr) {
            *whole = reply;
        }
        return text;
    }
};

TEST_P(MonitorCommands, PrintTheirAnswerAndFailWithOneLine)
{
    auto before = target.observableState();
    Reply reply;
    std::string text = run(GetParam().command, &reply);
    EXPECT_TRUE(std::regex_match(text, std::regex(GetParam().output))) << GetParam().command << "\n" << text;
    EXPECT_EQ(reply.packets.back(), GetParam().ok ? "OK" : "E01") << GetParam().command;
    EXPECT_EQ(reply.action, Action::None);
    if (!GetParam().ok) {
        EXPECT_EQ(target.observableState(), before) << GetParam().command;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MonitorCommands,
    testing::Values(
        MonitorCase{"mdw 0x40054000 4", "40054000: 19000008 00c00000 000c0000 00001000\n", true},
        MonitorCase{"mdw 0x40054004", "40054004: 00c00000\n", true},
        MonitorCase{"mdh 0x40054000 3", "40054000: 0008 1900 0000\n", true},
        MonitorCase{"mdb 16 3", "00000010: 10 11 12\n", true},
        MonitorCase{"mdb 0 33", "00000000:( [0-9a-f]{2}){32}\n00000020: 20\n", true},
        MonitorCase{"mdw 0xf8 4", "000000f8: fbfaf9f8 fffefdfc\ncannot access 0x00000100\n", false},
        MonitorCase{"mdw 0x100", "cannot access 0x00000100\n", false},
        MonitorCase{"mdw 0x2 1", "mdw: ADDRESS must be a multiple of 4\n", false},
        MonitorCase{"mdh 0x1", "mdh: ADDRESS must be a multiple of 2\n", false},
        MonitorCase{"mdw 0x20000000 0", "mdw: COUNT must be 1 to 1024 .*\n", false},
        MonitorCase{"mdw 0x20000000 1025", "mdw: COUNT must be 1 to 1024 .*\n", false},
        MonitorCase{"mdb 0xffffffff 2", "mdb: COUNT must be .*\n", false},
        MonitorCase{"mdw", "usage: mdw ADDRESS \\[COUNT\\]\n", false},
        MonitorCase{"mdw 0xzz", "usage: mdw .*\n", false}, MonitorCase{"mdw 12a", "usage: mdw .*\n", false},
        MonitorCase{"mdw 0x100000000", "usage: mdw .*\n", false}, MonitorCase{"mdw 1 2 3", "usage: mdw .*\n", false},
        MonitorCase{"mww 0x0 1", "cannot access 0x00000000\n", false},
        MonitorCase{"mww 0x20000001 1", "mww: ADDRESS must be a multiple of 4\n", false},
        MonitorCase{"mwb 0x20000000 0x100", "mwb: VALUE does not fit in 8 bits\n", false},
        MonitorCase{"mwh 0x20000000 65536", "mwh: VALUE does not fit in 16 bits\n", false},
        MonitorCase{"mww 0x20000000", "usage: mww ADDRESS VALUE\n", false},
        MonitorCase{"regs LPUART0",
                    "LPUART0 BAUD = 0x19000008 M10=0 OSR=25 BOTHEDGE=0 SBNS=0 SBR=8\n"
                    "LPUART0 STAT = 0x00C00000 TDRE=1 TC=1 RDRF=0 IDLE=0 OR=0 NF=0 FE=0 PF=0\n"
                    "LPUART0 CTRL = 0x000C0000 TE=1 RE=1 M=0 PE=0 PT=0\n"
                    "LPUART0 DATA = 0x00001000 RT=0\n",
                    true},
        MonitorCase{"regs lpuart0 stat", "LPUART0 STAT = 0x00C00000 TDRE=1 TC=1 .*\n", true},
        MonitorCase{"regs MCG", "cannot access 0x40064000\n", false},
        MonitorCase{"regs LPUART0 FOO", "regs: LPUART0 has no register 'FOO'\n", false},
        MonitorCase{"regs UART9", "regs: no peripheral named 'UART9'; .*\n", false},
        MonitorCase{"regs", "usage: regs PERIPHERAL \\[REGISTER\\]; PERIPHERAL one of SIM PORTA .* SCB\n", false},
        MonitorCase{"reg", "r0 0x11111111\n(\\w+ 0x[0-9A-F]{8}\n){19}control 0x66666666\n", true},
        MonitorCase{"reg PC", "pc 0x11111111\n", true}, MonitorCase{"reg r16", "usage: reg .*\n", false},
        MonitorCase{"reg pc 0xzz", "usage: reg .*\n", false},
        MonitorCase{"halt", "halted: pc 0x11111111 xpsr 0x22222222 msp 0x33333333\n", true},
        MonitorCase{"halt 1", "usage: halt\n", false}, MonitorCase{"resume 0xzz", "usage: resume .*\n", false},
        MonitorCase{"reset now", "usage: reset \\[halt\\|init\\|run\\]\n", false},
        MonitorCase{"help", "monitor commands .*\n(  [a-z]+ .*\n){13}", true},
        MonitorCase{"arm semihosting", "usage: arm semihosting enable\\|disable\n", false},
        MonitorCase{"arm semihosting on", "usage: arm .*\n", false}, MonitorCase{"help me", "usage: help\n", false},
        MonitorCase{"", "no command; .*\n", false}));

TEST_F(MonitorCommands, WritesReachMemoryAndRegisters)
{
    EXPECT_EQ(run("mww 0x20000010 0x12345678"), "");
    EXPECT_EQ(ask("m20000010,4"), "78563412");
    EXPECT_EQ(run("mwh 0x20000012 0xbeef"), "");
    EXPECT_EQ(run("mwb 0x40054008 255"), "");
    EXPECT_EQ(run("mdw 0x20000010"), "20000010: beef5678\n");
    EXPECT_EQ(target.uart[8], 0xFF);
    EXPECT_EQ(run("reg r3 0x1234"), "r3 0x00001234\n");
    EXPECT_EQ(target.registers[3], 0x1234u);
    Reply reply;
    EXPECT_EQ(run("resume 0x80", &reply), "running until GDB's next request halts the core\n");
    EXPECT_EQ(reply.action, Action::RunFree);
    EXPECT_EQ(target.registers[15], 0x80u);
}

TEST_F(MonitorCommands, SemihostingWhileAttachedIsTheTargetsToOffer)
{
    EXPECT_EQ(run("arm semihosting enable"), "semihosting is enabled\n");
    EXPECT_TRUE(target.semihosting);
    EXPECT_EQ(run("arm semihosting disable"), "semihosting is disabled\n");
    EXPECT_FALSE(target.semihosting);
    target.offersSemihosting = false;
    Reply reply;
    EXPECT_EQ(run("arm semihosting enable", &reply),
              "semihosting is off in this simulation (mulcon-sim --no-semihosting)\n");
    EXPECT_EQ(reply.packets.back(), "E01");
    EXPECT_FALSE(target.semihosting);
}

TEST_F(MonitorCommands, ALockedMemorySaysWhyInsteadOfAnAddress)
{
    target.lock = "the chip is secured";
    EXPECT_EQ(run("mdw 0x20000000"), "the chip is secured\n");
    EXPECT_EQ(run("regs LPUART0"), "the chip is secured\n");
    EXPECT_EQ(run("mwb 0x20000000 1"), "the chip is secured\n");
    EXPECT_EQ(ask("m20000000,4"), "E03");
}

} // namespace
} // namespace mulcon::gdb
