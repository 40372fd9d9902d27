// The core on its own, over a fake bus: a bus read it was promised to repeat; compiled stores.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cpu_core.h"

namespace {

using mulcon::sim::CoreBus;
using mulcon::sim::CoreEvent;
using mulcon::sim::CoreMemory;
using mulcon::sim::CoreRegister;
using mulcon::sim::CpuCore;

constexpr uint32_t kStatus = 0x40000000u; // a peripheral register the loop polls
constexpr uint32_t kData = 0x40000004u;   // one it writes
constexpr uint32_t kRamBase = 0x1FFFFE00u;

// Answers every read with 0 and, when `promise` is set, promises the value for `promise` cycles
// from the access's own cycle (and takes it back at once with `forgetAfterPromise`); records the cycle of every read it
// was called for.
class CountingBus : public CoreBus {
  public:
    bool read(uint32_t address, unsigned bytes, uint32_t pc, uint32_t& value, std::string&) override
    {
        readCycles.push_back(core->cycles());
        value = 0;
        if (promise != 0) {
            core->repeatRead(address, bytes, pc, value, core->cycles() + promise);
        }
        if (forgetAfterPromise) {
            core->forgetRepeatedRead();
        }
        return true;
    }
    bool write(uint32_t, unsigned, uint32_t, uint32_t, std::string&) override
    {
        ++writes;
        return true;
    }
    CpuCore* core = nullptr;
    uint64_t promise = 0;
    bool forgetAfterPromise = false;
    std::vector<uint64_t> readCycles;
    unsigned writes = 0;
};

// A core running `code` from 0 with R0 on the status register and R3 on the data register.
struct PollFixture {
    explicit PollFixture(std::initializer_list<uint16_t> code, uint64_t promise)
    {
        if (code.size() != 0) { // an empty list's data may be null
            std::memcpy(flash.data(), std::data(code), 2 * code.size());
        }
        bus.core = &core;
        bus.promise = promise;
        core.setReg(CoreRegister::R0, kStatus);
        core.setReg(CoreRegister::R3, kData);
        core.setReg(CoreRegister::Pc, 0);
    }
    std::array<uint8_t, 64> flash{};
    std::array<uint8_t, 64> ram{};
    CountingBus bus;
    CpuCore core{CoreMemory{flash, kRamBase, ram, &bus}};
};

// ldr r1, [r0]; tst r1, r2; beq (back to the ldr): 5 cycles a round, the read 1 cycle into it.
constexpr std::initializer_list<uint16_t> kPollLoop = {0x6801, 0x4211, 0xD0FC};
// ldr r1, [r0]; str r1, [r3]; b (back to the ldr)
constexpr std::initializer_list<uint16_t> kPollWriteLoop = {0x6801, 0x6019, 0xE7FC};
// ldr r1, [r0]; ldr r2, [r0]; b (back to the first ldr): two instructions read the same register
constexpr std::initializer_list<uint16_t> kTwoReadersLoop = {0x6801, 0x6802, 0xE7FC};

TEST(RepeatedRead, PollLoopCallsTheBusOnceAPromiseAndEndsAsWithoutIt)
{
    PollFixture promised(kPollLoop, 20);
    PollFixture plain(kPollLoop, 0);
    EXPECT_EQ(promised.core.run(200), CoreEvent::None);
    EXPECT_EQ(plain.core.run(200), CoreEvent::None);
    // Reads at cycles 1, 6, 11, ...: the one at 21 is the first at or past the promise's end.
    ASSERT_EQ(plain.bus.readCycles.size(), 40u);
    EXPECT_EQ(promised.bus.readCycles, (std::vector<uint64_t>{1, 21, 41, 61, 81, 101, 121, 141, 161, 181}));
    EXPECT_EQ(promised.core.cycles(), plain.core.cycles());
    EXPECT_EQ(promised.core.instructions(), plain.core.instructions());
    EXPECT_EQ(promised.core.state().r, plain.core.state().r);
    EXPECT_EQ(promised.core.xpsr(), plain.core.xpsr());
}

TEST(RepeatedRead, HeldOnlyForTheInstructionThatMadeTheRead)
{
    PollFixture promised(kTwoReadersLoop, 1000);
    PollFixture plain(kTwoReadersLoop, 0);
    promised.core.run(60);
    plain.core.run(60);
    // Each ldr's read takes back the other's promise: every read goes to the bus.
    EXPECT_EQ(plain.bus.readCycles.size(), 20u);
    EXPECT_EQ(promised.bus.readCycles, plain.bus.readCycles);
}

TEST(RepeatedRead, DroppedByABusWriteAndByEveryEntry)
{
    PollFixture writing(kPollWriteLoop, 1000);
    writing.core.run(100);
    EXPECT_EQ(writing.bus.readCycles.size(), writing.bus.writes);
    EXPECT_GT(writing.bus.writes, 10u);

    PollFixture again(kPollLoop, 1000);
    again.core.run(7); // one round and a read: the promise lasts to cycle 1001
    ASSERT_EQ(again.bus.readCycles.size(), 1u);
    again.core.setReg(CoreRegister::Pc, 0);
    again.core.run(12);
    EXPECT_EQ(again.bus.readCycles.size(), 2u);
}

TEST(RepeatedRead, NeverUsedBySteppingProbingOrTheObservedRun)
{
    PollFixture stepped(kPollLoop, 1000);
    for (int i = 0; i < 9; ++i) {
        stepped.core.step();
    }
    EXPECT_EQ(stepped.bus.readCycles.size(), 3u);

    PollFixture probed(kPollLoop, 1000);
    for (int i = 0; i < 3; ++i) {
        probed.core.probe(1000, 100, probed.core.state().r); // ends after the read
    }
    EXPECT_EQ(probed.bus.readCycles.size(), 3u);

    PollFixture observed(kPollLoop, 1000);
    observed.core.setBreakpoint(0x20, true); // nowhere in the loop: every instruction is looked at
    observed.core.run(100);
    EXPECT_EQ(observed.bus.readCycles.size(), 20u);
}

TEST(RepeatedRead, ForgottenOnRequest)
{
    PollFixture fixture(kPollLoop, 1000);
    fixture.bus.forgetAfterPromise = true;
    fixture.core.run(100);
    EXPECT_EQ(fixture.bus.readCycles.size(), 20u);
}

// movs r1, #1; strh r2, [r0] (over the movs: r2 holds movs r1, #5); b (back to the movs), run from
// RAM: the second round runs the rewritten instruction.
TEST(RamCode, AStoreOverDecodedCodeRunsTheNewInstruction)
{
    PollFixture fixture({}, 0);
    const uint16_t code[] = {0x2101, 0x8002, 0xE7FC};
    std::memcpy(fixture.ram.data(), code, sizeof code);
    fixture.core.setReg(CoreRegister::R0, kRamBase);
    fixture.core.setReg(CoreRegister::R2, 0x2105);
    fixture.core.setReg(CoreRegister::Pc, kRamBase);
    EXPECT_EQ(fixture.core.run(6), CoreEvent::None); // 1 + 2 + 2 cycles, then the movs again
    EXPECT_EQ(fixture.core.reg(CoreRegister::R1), 5u);
    EXPECT_EQ(fixture.core.pc(), kRamBase + 2);
}

// ldr r1, [pc, #0] at 0, its word at 4: the decoded load holds the word, so a host change of the
// word alone (the instruction's bytes stay) must reach the next load.
TEST(FlashLiteral, AHostChangeOfTheWordReachesTheNextLoad)
{
    const std::array<std::pair<uint32_t, uint32_t>, 3> changes = {{{4, 4}, {6, 1}, {7, 1}}};
    for (const auto& [address, length] : changes) {
        PollFixture fixture({0x4900, 0xBF00, 0x5678, 0x1234}, 0);
        EXPECT_EQ(fixture.core.step(), CoreEvent::None);
        EXPECT_EQ(fixture.core.reg(CoreRegister::R1), 0x12345678u);
        const uint16_t changed[] = {0xF00D, 0xCAFE};
        std::memcpy(fixture.flash.data() + 4, changed, sizeof changed);
        fixture.core.codeChanged(address, length);
        fixture.core.setReg(CoreRegister::Pc, 0);
        EXPECT_EQ(fixture.core.step(), CoreEvent::None);
        EXPECT_EQ(fixture.core.reg(CoreRegister::R1), 0xCAFEF00Du) << "change at " << address << ", " << length;
    }
}

// 0x10: adds r0, #1; b 0x20 | 0x20: b . | 0x30: movs r0, #0; beq 0x10 -- the taken branch at 0x32,
// compiled, goes straight into the compiled code at 0x10 (compiled before it, or after it and then
// joined), and a host change there drops only the code up to it: that jump must go too, so that the
// next run adds 2.
TEST(FlashCode, AHostChangeReachesCodeThatOthersJumpStraightInto)
{
    for (const uint32_t firstRuns : {0x30u, 0x10u}) {
        PollFixture fixture({}, 0);
        const std::array<std::pair<uint32_t, uint16_t>, 6> code = {
            {{0x10, 0x3001}, {0x12, 0xE005}, {0x20, 0xE7FE}, {0x30, 0x2000}, {0x32, 0xD0ED}, {0x34, 0xE7FE}}};
        for (const auto& [at, halfword] : code) {
            std::memcpy(fixture.flash.data() + at, &halfword, 2);
        }
        const auto runFrom = [&](uint32_t pc) {
            fixture.core.setReg(CoreRegister::Pc, pc);
            EXPECT_EQ(fixture.core.run(fixture.core.cycles() + 40), CoreEvent::None);
            EXPECT_EQ(fixture.core.pc(), 0x20u);
            return fixture.core.reg(CoreRegister::R0);
        };
        for (int i = 0; i < 40; ++i) { // past the compile threshold
            runFrom(i < 20 ? firstRuns : 0x30);
        }
        EXPECT_EQ(fixture.core.compiledBlocks(), 3u) << "first runs from " << firstRuns;
        EXPECT_EQ(runFrom(0x30), 1u);
        const uint16_t addTwo = 0x3002;
        std::memcpy(fixture.flash.data() + 0x10, &addTwo, 2);
        fixture.core.codeChanged(0x10, 2);
        for (int i = 0; i < 40; ++i) { // interpreted, then compiled again
            EXPECT_EQ(runFrom(0x30), 2u) << "first runs from " << firstRuns << ", run " << i;
        }
    }
}

// The observed run still reads the word: a read watchpoint on it stops after the load.
TEST(FlashLiteral, AWatchpointSeesTheLoadOfADecodedLiteral)
{
    PollFixture fixture({0x4900, 0xE7FD, 0x5678, 0x1234}, 0);
    EXPECT_EQ(fixture.core.run(10), CoreEvent::None); // decoded (and folded) in the plain run
    fixture.core.setReg(CoreRegister::Pc, 0);
    fixture.core.setReg(CoreRegister::R1, 0);
    fixture.core.setWatchpoint(4, 4, true, false);
    EXPECT_EQ(fixture.core.run(20), CoreEvent::Watchpoint);
    EXPECT_EQ(fixture.core.watchAddress(), 4u);
    EXPECT_EQ(fixture.core.reg(CoreRegister::R1), 0x12345678u);
    EXPECT_EQ(fixture.core.pc(), 2u);
}

// A direct branch's target slot comes from decoding when the target lies in the region: the last
// halfword of flash and its first are reached, the first address past flash faults.
TEST(DirectBranch, ReachesTheRegionsEdgesAndFaultsPastItsEnd)
{
    struct Case {
        uint32_t at;     // the B's address
        uint16_t branch; // its encoding
        CoreEvent event;
        uint32_t pc; // where the run ends
    };
    const std::array<Case, 3> cases = {{
        {0, 0xE01D, CoreEvent::None, 62},  // b 62: the last halfword, which holds b .
        {60, 0xE7E0, CoreEvent::None, 0},  // b 0 from 60: the first, which holds b .
        {0, 0xE01E, CoreEvent::Fault, 64}, // b 64: past the end of flash
    }};
    for (const Case& c : cases) {
        PollFixture fixture({}, 0);
        const uint16_t self = 0xE7FE; // b .
        std::memcpy(fixture.flash.data(), &self, 2);
        std::memcpy(fixture.flash.data() + 62, &self, 2);
        std::memcpy(fixture.flash.data() + c.at, &c.branch, 2);
        fixture.core.setReg(CoreRegister::Pc, c.at);
        EXPECT_EQ(fixture.core.run(20), c.event) << "b at " << c.at;
        EXPECT_EQ(c.event == CoreEvent::Fault ? fixture.core.fault().pc : fixture.core.pc(), c.pc) << "b at " << c.at;
    }
}

// Compiled stores go to RAM at once only while it holds no decoded code; a restore drops all of it,
// and the stores are compiled again.
TEST(CompiledStores, CompiledAgainOnceNoRamCodeIsDecoded)
{
    std::array<uint8_t, 64> flash{};
    std::array<uint8_t, 512> ram{};
    const uint16_t loop[] = {0x6001, 0x3101, 0x3201, 0x3301, 0xE7FA}; // str r1,[r0]; adds r1-r3,#1; b loop
    std::memcpy(flash.data(), loop, sizeof loop);
    ram[0x100] = 0x00; // nop
    ram[0x101] = 0xBF;
    CpuCore core{CoreMemory{flash, kRamBase, ram, nullptr}};
    core.setReg(CoreRegister::R0, kRamBase);
    core.setReg(CoreRegister::Pc, kRamBase + 0x100);
    ASSERT_EQ(core.step(), CoreEvent::None); // RAM code decoded: the stores leave compiled code
    core.setReg(CoreRegister::Pc, 0);
    ASSERT_EQ(core.run(10'000), CoreEvent::None);
    EXPECT_EQ(core.compiledBlocks(), 0u); // the store begins the loop's block: nothing left to compile
    core.codeChanged(kRamBase, static_cast<uint32_t>(ram.size())); // as a restore
    core.setReg(CoreRegister::Pc, 0);
    ASSERT_EQ(core.run(20'000), CoreEvent::None);
    EXPECT_EQ(core.compiledBlocks(), 1u);
}

// The compiled code's buffer as the host maps it: a read-write view and a read-execute view of it,
// and no mapping of the process both writable and executable, while the core runs compiled code.
TEST(CompiledCode, NoMappingIsWritableAndExecutable)
{
    std::array<uint8_t, 64> flash{};
    std::array<uint8_t, 64> ram{};
    const uint16_t loop[] = {0x3101, 0x3201, 0xE7FC}; // adds r1, #1; adds r2, #1; b loop
    std::memcpy(flash.data(), loop, sizeof loop);
    CpuCore core{CoreMemory{flash, kRamBase, ram, nullptr}};
    core.setReg(CoreRegister::Pc, 0);
    ASSERT_EQ(core.run(20'000), CoreEvent::None);
    ASSERT_EQ(core.compiledBlocks(), 1u);
    std::ifstream maps("/proc/self/maps");
    unsigned writableViews = 0, executableViews = 0;
    for (std::string line; std::getline(maps, line);) {
        const std::string perms = line.substr(line.find(' ') + 1, 4);
        EXPECT_FALSE(perms[1] == 'w' && perms[2] == 'x') << line;
        if (line.find("mulcon-code") != std::string::npos) {
            writableViews += perms == "rw-s";
            executableViews += perms == "r-xs";
        }
    }
    EXPECT_EQ(writableViews, 1u);
    EXPECT_EQ(executableViews, 1u);
}

// PUSH {} (an empty list: it stores nothing) with the SP at RAM's first byte, then NOPs up to RAM's
// end: the run falls off the end of RAM and faults on the fetch there, as it does without the push.
TEST(RamCode, AnEmptyPushAtRamsStartKeepsTheFetchPastItsEnd)
{
    for (const bool push : {false, true}) {
        std::array<uint8_t, 64> flash{};
        std::array<uint8_t, 64> ram{};
        for (size_t at = 0; at < ram.size(); at += 2) {
            ram[at] = 0x00;
            ram[at + 1] = 0xBF; // nop
        }
        if (push) {
            ram[1] = 0xB4; // push {}
        }
        CpuCore core{CoreMemory{flash, kRamBase, ram, nullptr}};
        core.setReg(CoreRegister::Sp, kRamBase);
        core.setReg(CoreRegister::Pc, kRamBase);
        EXPECT_EQ(core.run(1000), CoreEvent::Fault) << push;
        EXPECT_EQ(core.fault().kind, mulcon::sim::FaultKind::Unmapped) << push;
        EXPECT_EQ(core.fault().pc, kRamBase + ram.size()) << push;
    }
}

} // namespace
