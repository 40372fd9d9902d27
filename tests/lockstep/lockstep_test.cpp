// Our ARMv6-M core against Unicorn's Cortex-M0, instruction by instruction: registers, flags and
// RAM after each, and the fault kind where the reference reports one. Cycles are ours alone.
//
//   lockstep_test [--instructions N] [--seed S]   (gtest flags as usual)
//
// ctest runs a short count; `--instructions 5000000` is the long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "cpu_core.h"
#include "elf_image.h"
#include "image_lockstep.h"
#include "random_streams.h"
#include "state_compare.h"
#include "target_program_list.h"

namespace {

using mulcon::lockstep::KnownDeviation;
using mulcon::lockstep::RefEvent;
using mulcon::lockstep::StepCase;
using mulcon::sim::CoreEvent;
using mulcon::sim::FaultKind;

uint64_t g_instructions = 150'000;
uint64_t g_seed = 20261220;

bool ourFault(const StepCase& c, FaultKind kind)
{
    return c.ourEvent == CoreEvent::Fault && c.ourFault.kind == kind;
}

bool theirFault(const StepCase& c, FaultKind kind)
{
    return c.theirStep.event == RefEvent::Fault && c.theirStep.fault == kind;
}

// Where Unicorn 2.0.1 (Debian's, Cortex-M0 model) differs from the ARMv6-M Architecture Reference
// Manual (DDI 0419) and our core follows the manual (one entry, nPRIV, is a difference of model).
// Each entry recognises its case exactly; anything else is a mismatch. Besides these, Unicorn
// crashed inside itself (SIGSEGV in cpu_restore_state on an unaligned LDRH) after about 3 M single
// steps of one engine, so the streams take a fresh engine every million instructions.
constexpr KnownDeviation kUnicornDeviations[] = {
    {"IT executed", "16-bit encodings: 1011 1111 with opB != 0000 (IT) is UNDEFINED in ARMv6-M",
     [](const StepCase& c) {
         return (c.encoding.first & 0xFF00u) == 0xBF00u && (c.encoding.first & 0xFu) != 0 &&
                ourFault(c, FaultKind::Undefined) && !theirFault(c, FaultKind::Undefined);
     }},
    {"CBZ/CBNZ executed", "16-bit encodings: 1011 x0x1 (CBZ, CBNZ, ARMv7-M only) is UNDEFINED in ARMv6-M",
     [](const StepCase& c) {
         return (c.encoding.first & 0xF500u) == 0xB100u && ourFault(c, FaultKind::Undefined) &&
                c.theirStep.event == RefEvent::Executed;
     }},
    {"mapping checked before alignment",
     "MemA[]: an unaligned word or halfword access is an alignment fault (HardFault) before any memory "
     "access, whatever the address holds",
     [](const StepCase& c) {
         return ourFault(c, FaultKind::Unaligned) &&
                (theirFault(c, FaultKind::Unmapped) || theirFault(c, FaultKind::FlashWrite));
     }},
    {"SETEND executed", "16-bit encodings: 1011 0110 010x xxxx (SETEND) is UNDEFINED in ARMv6-M",
     [](const StepCase& c) {
         return (c.encoding.first & 0xFFE0u) == 0xB640u && ourFault(c, FaultKind::Undefined) &&
                c.theirStep.event == RefEvent::Executed;
     }},
    {"SP written with bits 1:0",
     "the stack pointers are word-aligned: R[13] and MSR MSP/PSP write SP_main and SP_process as "
     "value<31:2>:'00' (MOV SP, ADD SP, MSR MSP, MSR PSP)",
     [](const StepCase& c) {
         mulcon::sim::CpuCore::State theirs = c.theirs;
         theirs.r[13] &= ~3u;
         theirs.otherSp &= ~3u;
         return ((c.theirs.r[13] | c.theirs.otherSp) & 3u) != 0 && c.ourEvent == CoreEvent::None &&
                mulcon::lockstep::stateDifferences(c.ours, theirs).empty();
     }},
    {"no unprivileged extension",
     "MSR CONTROL: with the unprivileged extension, which our Cortex-M0+ has and Unicorn's Cortex-M0 "
     "model lacks (a difference of model, not an error), privileged code writes CONTROL.nPRIV",
     [](const StepCase& c) {
         mulcon::sim::CpuCore::State theirs = c.theirs;
         theirs.control |= c.ours.control & 1u;
         return (c.encoding.first & 0xFFF0u) == 0xF380u && (c.encoding.second & 0xFFu) == 20 &&
                c.ours.control != c.theirs.control && mulcon::lockstep::stateDifferences(c.ours, theirs).empty();
     }},
    {"Q flag kept", "ARMv6-M's APSR holds N, Z, C and V only: bit 27 reads as zero and MSR APSR writes R[n]<31:28>",
     [](const StepCase& c) {
         const uint32_t d = c.encoding.second >> 8 & 0xFu;
         mulcon::sim::CpuCore::State theirs = c.theirs;
         theirs.r[d] &= ~(1u << 27);
         return c.encoding.first == 0xF3EFu && (c.encoding.second & 0xFFu) <= 3 && d != 13 && d != 15 &&
                mulcon::lockstep::stateDifferences(c.ours, theirs).empty();
     }},
    {"EPSR.T = 0 runs ARM code",
     "BXWritePC and BLXWritePC set EPSR.T from bit 0; executing with EPSR.T = 0 is an INVSTATE fault, "
     "taken as HardFault",
     [](const StepCase& c) {
         return !c.before.thumb && ourFault(c, FaultKind::InvalidState) && !theirFault(c, FaultKind::InvalidState);
     }},
    {"EXC_RETURN only from 0xFF000000",
     "BXWritePC and LoadWritePC in handler mode: any address with bits<31:28> = 1111 is an exception "
     "return",
     [](const StepCase& c) {
         return c.ourEvent == CoreEvent::ExceptionReturn && (c.ourExcReturn >> 24) != 0xFFu &&
                c.theirStep.event == RefEvent::Executed && (c.theirs.r[15] | 1u) == (c.ourExcReturn | 1u);
     }},
    {"runs code at 0xFFxxxxxx",
     "the system region (0xE0000000 up) is execute-never, so a fetch there faults; only BX or POP in "
     "handler mode makes such an address an exception return, not MOV or ADD to the PC, not thread mode",
     [](const StepCase& c) {
         return ourFault(c, FaultKind::NoExecute) && (c.before.r[15] >> 24) == 0xFFu &&
                c.theirStep.event != RefEvent::Fault;
     }},
};

void print(const mulcon::lockstep::StreamReport& report)
{
    std::printf("lockstep: %llu instructions compared in %llu random streams (seed %llu)\n",
                static_cast<unsigned long long>(report.instructions), static_cast<unsigned long long>(report.streams),
                static_cast<unsigned long long>(g_seed));
    for (const auto& [ending, count] : report.endings) {
        std::printf("  streams ended by %-24s %llu\n", ending.c_str(), static_cast<unsigned long long>(count));
    }
    for (const auto& [name, count] : report.deviations) {
        std::printf("  known Unicorn deviation %-40s %llu\n", name.c_str(), static_cast<unsigned long long>(count));
    }
}

TEST(RandomStreams, EveryInstructionAgreesWithTheReferenceOrTheManual)
{
    mulcon::lockstep::RandomStreams streams(g_seed, kUnicornDeviations);
    const mulcon::lockstep::StreamReport report = streams.run(g_instructions);
    print(report);
    for (const std::string& mismatch : report.firstMismatches) {
        ADD_FAILURE() << mismatch;
    }
    EXPECT_EQ(report.mismatches, 0u);
    EXPECT_GE(report.instructions, g_instructions);
}

void expectAgreement(const mulcon::lockstep::ImageReport& report)
{
    std::printf("lockstep: %llu instructions compared, %llu peripheral accesses replayed, %llu exception entries and "
                "returns; %s\n",
                static_cast<unsigned long long>(report.instructions),
                static_cast<unsigned long long>(report.peripheralAccesses),
                static_cast<unsigned long long>(report.exceptions), report.reason.c_str());
    for (const std::string& mismatch : report.firstMismatches) {
        ADD_FAILURE() << mismatch;
    }
    EXPECT_EQ(report.mismatches, 0u);
    EXPECT_GT(report.instructions, 1'000u);
}

TEST(Images, CalculatorDialogueAgreesInstructionByInstruction)
{
    const auto report = mulcon::lockstep::lockstepImage(MULCON_IMAGE_PATH, "2\n4\n-1.5\n0.25\n", 200'000'000);
    expectAgreement(report);
    EXPECT_EQ(report.exit, mulcon::sim::StopKind::EndOfInput) << report.reason;
    EXPECT_NE(report.output.find("-0.375"), std::string::npos) << report.output;
}

TEST(Images, FaultProgramFaultsWhereTheReferenceDoes)
{
    const auto report =
        mulcon::lockstep::lockstepImage(std::string(MULCON_TARGET_PROGRAMS_DIR) + "/fault_causes.elf", "", 200'000'000);
    expectAgreement(report);
    EXPECT_EQ(report.faults, 11u);
    EXPECT_EQ(report.exit, mulcon::sim::StopKind::Lockup) << report.reason;
}

// The fast run against single steps on a small program in RAM: for every limit, run() must stop at
// the instruction boundary where steps reach it, in the same state. A compare and the BEQ/BNE
// after it run as a pair in a run, so the limits that fall between them are the ones to check;
// rewriting the branch must drop the pair.
class RunAgainstSteps : public testing::Test {
  protected:
    static constexpr uint32_t kRamBase = 0x20000000u;
    // movs r0,#0; movs r1,#5; loop: adds r0,#1; cmp r0,r1; bne loop; cmp r0,#5; beq over;
    // movs r2,#1; over: movs r3,#7; b .
    static constexpr uint16_t kProgram[] = {0x2000, 0x2105, 0x3001, 0x4288, 0xD1FC,
                                            0x2805, 0xD000, 0x2201, 0x2307, 0xE7FE};
    static constexpr uint32_t kBne = 8; // offset of the loop's BNE

    RunAgainstSteps()
    {
        std::memcpy(ranRam_.data(), kProgram, sizeof kProgram);
        std::memcpy(steppedRam_.data(), kProgram, sizeof kProgram);
    }

    // Both cores from the program's start (the decoded code kept) to `limit`.
    void runBoth(uint64_t limit)
    {
        for (mulcon::sim::CpuCore* core : {&ran_, &stepped_}) {
            mulcon::sim::CpuCore::State start;
            start.r[15] = kRamBase;
            core->setState(start);
        }
        ASSERT_EQ(ran_.run(limit), CoreEvent::None);
        while (stepped_.cycles() < limit) {
            ASSERT_EQ(stepped_.step(), CoreEvent::None);
        }
        const auto& a = ran_.state();
        const auto& b = stepped_.state();
        EXPECT_EQ(a.r, b.r) << "limit " << limit;
        EXPECT_EQ(std::tie(a.n, a.z, a.c, a.v, a.cycles, a.instructions),
                  std::tie(b.n, b.z, b.c, b.v, b.cycles, b.instructions))
            << "limit " << limit;
    }

    void rewrite(uint32_t offset, uint16_t halfword)
    {
        for (mulcon::sim::CpuCore* core : {&ran_, &stepped_}) {
            uint32_t word = 0;
            ASSERT_TRUE(core->readWord(kRamBase + (offset & ~3u), word));
            const unsigned shift = (offset & 2u) * 8;
            word = (word & ~(0xFFFFu << shift)) | (uint32_t{halfword} << shift);
            ASSERT_TRUE(core->writeWord(kRamBase + (offset & ~3u), word));
        }
    }

    std::vector<uint8_t> flash_ = std::vector<uint8_t>(64);
    std::vector<uint8_t> ranRam_ = std::vector<uint8_t>(256);
    std::vector<uint8_t> steppedRam_ = std::vector<uint8_t>(256);
    mulcon::sim::CpuCore ran_{{flash_, kRamBase, ranRam_, nullptr}};
    mulcon::sim::CpuCore stepped_{{flash_, kRamBase, steppedRam_, nullptr}};
};

TEST_F(RunAgainstSteps, EveryLimitStopsWhereTheStepsDo)
{
    for (uint64_t limit = 1; limit <= 40; ++limit) {
        runBoth(limit);
    }
    EXPECT_EQ(ran_.reg(mulcon::sim::CoreRegister::R0), 5u); // the loop ran out
    EXPECT_EQ(ran_.reg(mulcon::sim::CoreRegister::R2), 0u); // BEQ skipped the MOVS
    EXPECT_EQ(ran_.reg(mulcon::sim::CoreRegister::R3), 7u);
}

TEST_F(RunAgainstSteps, RewrittenBranchIsNoLongerPairedWithItsCompare)
{
    runBoth(40);
    rewrite(kBne, 0xD0FC); // BNE loop becomes BEQ loop: the first compare falls through
    for (uint64_t limit = 1; limit <= 40; ++limit) {
        runBoth(limit);
    }
    EXPECT_EQ(ran_.reg(mulcon::sim::CoreRegister::R0), 1u);
    EXPECT_EQ(ran_.reg(mulcon::sim::CoreRegister::R2), 1u);
}

// A probe runs to where stepping first looks at the state again: back at its start's PC and
// general registers, at its count of instructions or at its limit, from every point of the program
// (the loop's compare and branch, paired in a run, taken apart where the probe must end between).
TEST_F(RunAgainstSteps, ProbeEndsWhereSteppingFirstComesBack)
{
    for (uint64_t from = 0; from <= 30; ++from) {
        for (const uint64_t count : {1u, 2u, 3u, 5u, 64u}) {
            for (const uint64_t ahead : {3u, 200u}) {
                for (mulcon::sim::CpuCore* core : {&ran_, &stepped_}) {
                    mulcon::sim::CpuCore::State begin;
                    begin.r[15] = kRamBase;
                    core->setState(begin);
                    for (uint64_t i = 0; i < from; ++i) {
                        ASSERT_EQ(core->step(), CoreEvent::None);
                    }
                }
                const std::array<uint32_t, 16> start = stepped_.state().r;
                const uint64_t until = stepped_.cycles() + ahead;
                ASSERT_EQ(ran_.probe(until, count, start), CoreEvent::None);
                for (uint64_t n = 0; n < count && stepped_.cycles() < until; ++n) {
                    ASSERT_EQ(stepped_.step(), CoreEvent::None);
                    if (stepped_.state().r == start) {
                        break;
                    }
                }
                const auto& a = ran_.state();
                const auto& b = stepped_.state();
                EXPECT_EQ(std::tie(a.r, a.n, a.z, a.c, a.v, a.cycles, a.instructions),
                          std::tie(b.r, b.n, b.z, b.c, b.v, b.cycles, b.instructions))
                    << "from " << from << ", count " << count << ", ahead " << ahead;
            }
        }
    }
}

// Answers a read with a value made of its address and brings the run's limit to a few cycles after
// each access, so that a run's block must end early; records the cycle of every access. A few
// accesses are refused (a bus error) and a few more drop the decoded flash code (its bytes as they
// were) from inside the callback. Reads of 0x40000020-0x4000003F have no effect and a value that
// changes every 40 cycles, promised until then: a run answers them itself.
class LimitingBus : public mulcon::sim::CoreBus {
  public:
    bool read(uint32_t address, unsigned bytes, uint32_t pc, uint32_t& value, std::string&) override
    {
        if (address - 0x40000020u < 0x20u) {
            const uint64_t window = core->cycles() / 40;
            value = (address ^ static_cast<uint32_t>(window)) * 2246822519u;
            value = bytes == 4 ? value : value & ((1u << (8 * bytes)) - 1);
            core->repeatRead(address, bytes, pc, value, 40 * (window + 1));
            return true;
        }
        value = address * 2654435761u;
        return access(address);
    }
    bool write(uint32_t address, unsigned, uint32_t value, uint32_t, std::string&) override
    {
        return access(address ^ value);
    }

    mulcon::sim::CpuCore* core = nullptr;
    uint64_t lowered = UINT64_MAX; // the lowest limit it set
    std::vector<uint64_t> cycles;

  private:
    bool access(uint32_t seed)
    {
        cycles.push_back(core->cycles());
        lowered = std::min(lowered, core->cycles() + seed % 8);
        core->limitRun(lowered);
        if (seed % 67 == 5) {
            core->codeChanged(0, 4096);
        }
        return seed % 61 != 3;
    }
};

// Steps `core` as a run to `limit` over `bus` goes: to the limit, or to the lowest one the bus set.
CoreEvent stepAsRun(mulcon::sim::CpuCore& core, const LimitingBus& bus, uint64_t limit)
{
    CoreEvent event = CoreEvent::None;
    while (event == CoreEvent::None && core.cycles() < std::min(limit, bus.lowered)) {
        event = core.step();
    }
    return event;
}

// The code and memory the random runs below go through: seeded random instructions in flash and a
// small RAM, or the firmware image's flash with the chip's RAM.
struct RunLayout {
    std::vector<uint8_t> flash;
    uint32_t ramBase = 0x20000000u;
    size_t ramSize = 1024;
    uint32_t codeBytes = 0; // starts lie in flash below this
};

RunLayout randomCode(mulcon::lockstep::InstructionGenerator& generator)
{
    RunLayout layout;
    layout.flash.resize(4096);
    layout.codeBytes = 4096;
    for (size_t at = 0; at + 4 <= layout.flash.size();) {
        const mulcon::lockstep::Encoding encoding = generator.next();
        std::memcpy(&layout.flash[at], &encoding.first, 2);
        std::memcpy(&layout.flash[at + 2], &encoding.second, 2);
        at += encoding.wide ? 4 : 2;
    }
    return layout;
}

RunLayout firmwareCode()
{
    using mulcon::sim::ElfImage;
    RunLayout layout;
    layout.flash.resize(ElfImage::kFlashEnd - ElfImage::kFlashBase);
    layout.ramBase = ElfImage::kRamBase;
    layout.ramSize = ElfImage::kRamEnd - ElfImage::kRamBase;
    const ElfImage image = ElfImage::load(MULCON_IMAGE_PATH);
    for (const mulcon::sim::Segment& segment : image.segments()) {
        if (segment.address < layout.flash.size()) {
            std::memcpy(&layout.flash[segment.address], segment.bytes.data(), segment.bytes.size());
            layout.codeBytes = std::max<uint32_t>(layout.codeBytes, segment.address + segment.bytes.size());
        }
    }
    return layout;
}

// The registers, flags and first RAM byte where a run and the steps differ, for the report.
std::string differences(const mulcon::sim::CpuCore::State& a, const mulcon::sim::CpuCore::State& b,
                        const std::vector<uint8_t>& ramA, const std::vector<uint8_t>& ramB)
{
    std::string text;
    for (size_t i = 0; i < 16; ++i) {
        if (a.r[i] != b.r[i]) {
            text += "; r" + std::to_string(i) + " " + std::to_string(a.r[i]) + " vs " + std::to_string(b.r[i]);
        }
    }
    if (std::tie(a.n, a.z, a.c, a.v) != std::tie(b.n, b.z, b.c, b.v)) {
        text += "; flags NZCV " + std::to_string(a.n) + std::to_string(a.z) + std::to_string(a.c) +
                std::to_string(a.v) + " vs " + std::to_string(b.n) + std::to_string(b.z) + std::to_string(b.c) +
                std::to_string(b.v);
    }
    if (a.stores != b.stores || a.instructions != b.instructions) {
        text += "; stores " + std::to_string(a.stores) + " vs " + std::to_string(b.stores) + ", instructions " +
                std::to_string(a.instructions) + " vs " + std::to_string(b.instructions);
    }
    const auto ram = std::mismatch(ramA.begin(), ramA.end(), ramB.begin());
    if (ram.first != ramA.end()) {
        text += "; RAM byte " + std::to_string(ram.first - ramA.begin()) + " " + std::to_string(*ram.first) + " vs " +
                std::to_string(*ram.second);
    }
    return text;
}

// Seeded random code run to a random limit against the same code stepped to it: straight code runs
// by blocks, so every limit inside a block, a bus access lowering the limit inside one, a fault
// inside one and a store over decoded RAM code must leave the same state, at the same cycles, as
// stepping does; interpreted, and compiled at a block's first entry (then the flash code's blocks
// stay compiled from one stream to the next). Returns the most blocks compiled at once.
// Counts every taken branch a core is told into a table as the core counts them itself, and each
// kind of branch.
class BranchTable : public mulcon::sim::CoreObserver {
  public:
    explicit BranchTable(bool everyInstruction) : everyInstruction_(everyInstruction) {}
    bool wantsInstructions() const override { return everyInstruction_; } // the steps tell branches only then
    void branchTaken(uint32_t from, uint32_t to, mulcon::sim::BranchKind kind) override
    {
        counts.count(from, to);
        ++kinds[static_cast<size_t>(kind)];
    }

    std::vector<uint8_t> counters = std::vector<uint8_t>(4096);
    mulcon::sim::BranchCounts counts{counters.data(), 4095};
    std::array<uint64_t, 4> kinds{};

  private:
    bool everyInstruction_;
};

// An observer that wants neither instructions nor branches: the core tells it PRIMASK changes as it
// does the steps' observer.
class QuietObserver : public mulcon::sim::CoreObserver {
  public:
    bool wantsInstructions() const override { return false; }
    bool wantsBranches() const override { return false; }
};

// How a run tells its taken branches: not at all, into counters, or to an observer of them.
enum class Telling : uint8_t { None, Counts, Observer };

struct CompiledFigures {
    size_t blocks = 0; // the most compiled at once
    uint64_t flushes = 0;
    size_t lateBlocks = 0; // the most compiled at once in the last fifth of the streams: compiling still on
};

// With `telling` the run is the branch-telling one, what it tells compared with what the steps do;
// `codeBytes` the compiled code's buffer (0: the core's own).
CompiledFigures runRandomStreamsAgainstSteps(mulcon::lockstep::InstructionGenerator& generator, const RunLayout& layout,
                                             uint32_t compileThreshold, int streams, Telling telling = Telling::None,
                                             size_t codeBytes = 0, int flashChangeChance = 0)
{
    const uint32_t ramBase = layout.ramBase;
    const auto ramBytes = static_cast<uint32_t>(layout.ramSize);
    std::vector<uint8_t> flash = layout.flash;
    std::vector<uint8_t> ranRam(layout.ramSize);
    std::vector<uint8_t> steppedRam(layout.ramSize);
    LimitingBus ranBus;
    LimitingBus steppedBus;
    mulcon::sim::CpuCore ran{{flash, ramBase, ranRam, &ranBus}};
    mulcon::sim::CpuCore stepped{{flash, ramBase, steppedRam, &steppedBus}};
    ranBus.core = &ran;
    steppedBus.core = &stepped;
    ran.setCompileThreshold(compileThreshold);
    if (codeBytes != 0) {
        ran.setCodeBytes(codeBytes);
    }
    BranchTable ranBranches(false);
    BranchTable steppedBranches(true);
    QuietObserver quiet;
    if (telling == Telling::Counts) {
        ran.setBranchCounts(&ranBranches.counts);
        ran.setObserver(&quiet);
    } else if (telling == Telling::Observer) {
        ran.setObserver(&ranBranches);
    }
    if (telling != Telling::None) {
        stepped.setObserver(&steppedBranches);
    }
    unsigned mismatches = 0;
    size_t compiled = 0, late = 0;
    for (int stream = 0; stream < streams && mismatches < 5; ++stream) {
        for (uint8_t& byte : ranRam) {
            byte = static_cast<uint8_t>(generator.word());
        }
        steppedRam = ranRam;
        if (flashChangeChance != 0 && generator.chance(flashChangeChance)) {
            // a flash halfword rewritten between runs, as a debugger's memory write does
            const uint32_t at = 2 * generator.below(layout.codeBytes / 2);
            const mulcon::lockstep::Encoding encoding = generator.next();
            std::memcpy(&flash[at], &encoding.first, 2);
            ran.codeChanged(at, 2);
            stepped.codeChanged(at, 2);
        }
        mulcon::sim::CpuCore::State start;
        for (uint32_t i = 0; i < 13; ++i) {
            start.r[i] = generator.chance(20)   ? 0x40000000u + 4 * generator.below(16)
                         : generator.chance(30) ? ramBase + 4 * generator.below(ramBytes / 4)
                                                : generator.operand();
        }
        start.r[13] = ramBase + ramBytes / 2 + 8 * generator.below(ramBytes / 32);
        start.r[14] = generator.chance(20) ? 0xFFFFFFF9u : generator.operand(); // EXC_RETURN in handler mode
        start.r[15] = generator.chance(10) ? ramBase + 2 * generator.below(ramBytes / 2)
                                           : 2 * generator.below(layout.codeBytes / 2);
        start.ipsr = generator.chance(25) ? 11 : 0;
        std::tie(start.n, start.z, start.c, start.v) =
            std::tuple(generator.chance(50), generator.chance(50), generator.chance(50), generator.chance(50));
        start.primask = generator.chance(50);
        start.cycles = generator.below(1000);
        start.instructions = start.cycles / 2;
        const uint64_t limit = start.cycles + 1 + generator.below(300);
        const bool pending = generator.chance(50); // clearing PRIMASK then ends the run
        for (mulcon::sim::CpuCore* core : {&ran, &stepped}) {
            core->codeChanged(ramBase, ramBytes);
            core->setState(start);
            core->setExceptionPending(pending);
        }
        for (LimitingBus* bus : {&ranBus, &steppedBus}) {
            bus->lowered = UINT64_MAX;
            bus->cycles.clear();
        }
        const CoreEvent ranEvent = ran.run(limit);
        const CoreEvent steppedEvent = stepAsRun(stepped, steppedBus, limit);
        const auto& a = ran.state();
        const auto& b = stepped.state();
        const bool same = ranEvent == steppedEvent && a.r == b.r &&
                          std::tie(a.n, a.z, a.c, a.v, a.thumb, a.primask, a.cycles, a.instructions, a.stores) ==
                              std::tie(b.n, b.z, b.c, b.v, b.thumb, b.primask, b.cycles, b.instructions, b.stores) &&
                          ran.fault().kind == stepped.fault().kind && ranRam == steppedRam &&
                          ranBus.cycles == steppedBus.cycles;
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << "stream " << stream << " from " << std::hex << start.r[15] << std::dec << " to limit "
                          << limit << ": run ended at " << a.r[15] << " cycle " << a.cycles << " event "
                          << static_cast<int>(ranEvent) << ", steps at " << b.r[15] << " cycle " << b.cycles
                          << " event " << static_cast<int>(steppedEvent) << differences(a, b, ranRam, steppedRam);
        }
        compiled = std::max(compiled, ran.compiledBlocks());
        if (stream >= streams * 4 / 5) {
            late = std::max(late, ran.compiledBlocks());
        }
    }
    EXPECT_EQ(ranBranches.counters, steppedBranches.counters);
    if (telling == Telling::Observer) {
        EXPECT_EQ(ranBranches.kinds, steppedBranches.kinds);
    }
    return CompiledFigures{compiled, ran.codeFlushes(), late};
}

TEST(RandomRunsAgainstSteps, EveryRunStopsWhereTheStepsDo)
{
    mulcon::lockstep::InstructionGenerator generator(g_seed);
    const RunLayout layout = randomCode(generator);
    runRandomStreamsAgainstSteps(generator, layout, mulcon::sim::CpuCore::kNeverCompile, 20000);
}

TEST(RandomRunsAgainstSteps, EveryCompiledRunStopsWhereTheStepsDo)
{
    mulcon::lockstep::InstructionGenerator generator(g_seed);
    const RunLayout layout = randomCode(generator);
    EXPECT_GT(runRandomStreamsAgainstSteps(generator, layout, 0, 20000).blocks, 50u);
}

// The firmware's own code from random places with random registers (RAM pointers among them): its
// longer blocks, loops and calls, compiled.
TEST(RandomRunsAgainstSteps, FirmwareCodeCompiledStopsWhereTheStepsDo)
{
    mulcon::lockstep::InstructionGenerator generator(g_seed);
    EXPECT_GT(runRandomStreamsAgainstSteps(generator, firmwareCode(), 0, 20000).blocks, 100u);
}

// A code buffer a few blocks fill: flushed whole again and again, the runs as exact.
TEST(RandomRunsAgainstSteps, FirmwareCodeInASmallCodeBufferStopsWhereTheStepsDo)
{
    mulcon::lockstep::InstructionGenerator generator(g_seed + 2);
    const CompiledFigures f = runRandomStreamsAgainstSteps(generator, firmwareCode(), 0, 5000, Telling::None, 8192);
    EXPECT_GT(f.flushes, 10u);
    EXPECT_GT(f.lateBlocks, 0u) << "compiling stopped";
}

// Flash halfwords rewritten between runs, as a debugger writes them: compiled code, and the direct
// jumps other compiled code makes into it, must go with the old code, in every buffer size.
TEST(RandomRunsAgainstSteps, RandomCodeWithFlashRewritesStopsWhereTheStepsDo)
{
    for (size_t bytes : {size_t{0}, size_t{2048}, size_t{4096}, size_t{8192}}) {
        for (uint32_t threshold : {0u, 1u, 3u}) {
            mulcon::lockstep::InstructionGenerator generator(g_seed * 131 + bytes + threshold);
            const RunLayout layout = randomCode(generator);
            const CompiledFigures f =
                runRandomStreamsAgainstSteps(generator, layout, threshold, 4000, Telling::None, bytes, 5);
            if (threshold == 0) {
                EXPECT_GT(f.lateBlocks, 0u) << "compiling stopped? buffer " << bytes;
            }
        }
    }
}

TEST(RandomRunsAgainstSteps, FirmwareCodeWithFlashRewritesStopsWhereTheStepsDo)
{
    for (size_t bytes : {size_t{0}, size_t{3000}, size_t{8192}}) {
        for (Telling telling : {Telling::None, Telling::Counts, Telling::Observer}) {
            mulcon::lockstep::InstructionGenerator generator(g_seed * 977 + bytes + static_cast<int>(telling));
            const CompiledFigures f =
                runRandomStreamsAgainstSteps(generator, firmwareCode(), 0, 3000, telling, bytes, 3);
            EXPECT_GT(f.lateBlocks, 0u) << "compiling stopped? buffer " << bytes;
        }
    }
}

// A code buffer the compiler cannot even start in (as when the host refuses one): everything
// interpreted, as exactly.
TEST(RandomRunsAgainstSteps, NoUsableCodeBufferInterpretsEverything)
{
    mulcon::lockstep::InstructionGenerator generator(g_seed + 3);
    EXPECT_EQ(runRandomStreamsAgainstSteps(generator, firmwareCode(), 0, 2000, Telling::None, 16).blocks, 0u);
}

// The branch-telling run's counts (the fuzzer's edges) from compiled code as from the steps.
TEST(RandomRunsAgainstSteps, FirmwareCodeCompiledCountsTheBranchesTheStepsTake)
{
    mulcon::lockstep::InstructionGenerator generator(g_seed + 1);
    EXPECT_GT(runRandomStreamsAgainstSteps(generator, firmwareCode(), 0, 5000, Telling::Counts).blocks, 100u);
    EXPECT_GT(runRandomStreamsAgainstSteps(generator, firmwareCode(), 0, 5000, Telling::Observer).blocks, 100u);
}

// One class of compiled instructions as a loop's body: `movs r7, #12; loop: <body>; subs r7, #1;
// bne loop; b .`, in flash or in RAM, from many register values (R1 a pointer into RAM, flash, a
// peripheral or nothing, R2 a small offset: accesses that leave the compiled code, fault or reach
// the bus inside its block), compiled at once against the same code stepped, to every limit.
struct CompiledCase {
    const char* name;
    std::vector<uint16_t> body;
    bool inRam = false;
};

const CompiledCase kCompiledCases[] = {
    // Each shift's carry read by an ADCS R6, R6 after it.
    {"ShiftsByImmediate", {0x0158, 0x4176, 0x081C, 0x4176, 0x105D, 0x4176, 0x0000}},
    {"ShiftsByRegister", {0x40A0, 0x4176, 0x40C3, 0x4176, 0x4135, 0x4176, 0x41DE, 0x4176}},
    {"AddSubtractCompare", {0x1918, 0x1EC5, 0x4163, 0x41AC, 0x4246, 0x42EB, 0x42A6, 0x3405, 0x3C07, 0x2D80}},
    {"LogicalAndMultiply", {0x4018, 0x4044, 0x4325, 0x43AE, 0x43F3, 0x4360, 0x4235, 0x24C8}},
    {"HighRegistersExtendsReverses",
     {0x4698, 0x4444, 0x4544, 0x467D, 0x447E, 0xB218, 0xB25C, 0xB29D, 0xB2DE, 0xBA18, 0xBA5C, 0xBADD, 0xAE02, 0xA401,
      0xB082, 0xB002, 0xBF00}},
    {"EveryCondition", {0x42A3, 0xD000, 0x3001, 0x42A3, 0xD100, 0x3001, 0x42A3, 0xD200, 0x3001, 0x42A3, 0xD300, 0x3001,
                        0x42A3, 0xD400, 0x3001, 0x42A3, 0xD500, 0x3001, 0x42A3, 0xD600, 0x3001, 0x42A3, 0xD700, 0x3001,
                        0x42A3, 0xD800, 0x3001, 0x42A3, 0xD900, 0x3001, 0x42A3, 0xDA00, 0x3001, 0x42A3, 0xDB00, 0x3001,
                        0x42A3, 0xDC00, 0x3001, 0x42A3, 0xDD00, 0x3001, 0x2B00, 0xD000, 0x3001, 0xE000, 0x3001}},
    // Conditions on the flags kept in memory (after MVNS and LSRS, whose host flags the branch cannot
    // use), at N's edge: R0 0x80000000 or 0xFFFFFFFF makes 0x7FFFFFFF.
    {"ConditionsOfKeptFlags",
     {0x43C5, 0xD400, 0x3601, 0x43C5, 0xD500, 0x3601, 0x0845, 0xD400, 0x3601, 0x0845, 0xD500, 0x3601,
      0x43C5, 0xDA00, 0x3601, 0x43C5, 0xDC00, 0x3601, 0x0845, 0xD800, 0x3601, 0x0845, 0xDD00, 0x3601}},
    {"LoadsAndStores",
     {0x604B, 0x684C, 0x548D, 0x568E, 0x8048, 0x884C, 0x5E8D, 0x784E, 0x9001, 0x9B01, 0x588C, 0x5A88, 0x5C8B, 0x508D,
      0x528E, 0x70C8, 0x4E00}},
    // A poll: a register the bus promises to repeat, read until it changes.
    {"PollOfARepeatedRead", {0x680B, 0x680C, 0x5E8D, 0x42A3, 0xD0FA}},
    {"RegisterLists", {0xB519, 0xBC19, 0xB001, 0xC118, 0x3910, 0xC960, 0x3910, 0xC108, 0xC910, 0x3908}},
    // The loop stores over its own compiled code (R1 at its second word, R3 the words written).
    {"StoreOverCompiledRamCode", {0x3001, 0x3001, 0x3001, 0x600B}, true},
    {"StmOverRamCode", {0x3001, 0x3001, 0xC108, 0x3904, 0x4140, 0x4149}, true},
    {"StrbOverRamCodeAhead", {0x3001, 0x708B, 0x3001, 0x4140, 0x3001}, true},
    {"PushOverRamCode", {0x468D, 0xB002, 0xB408, 0x3001, 0x3001}, true},
    // MSR MSP from the PC (unpredictable): the PC read as every operand reads it, in runs as in steps.
    {"MsrMspFromPc", {0x3C34, 0xF39F, 0x8808}},
    {"AdcAfterAddCarryKept",
     {0x1840, 0x4140, 0x1A40, 0x4180, 0x3001, 0x4140, 0x3801, 0x4180, 0x4240, 0x4140, 0x4288, 0x4140, 0x42C8, 0x4180}},
};

void PrintTo(const CompiledCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompiledAgainstSteps : public testing::TestWithParam<CompiledCase> {};

TEST_P(CompiledAgainstSteps, EveryLimitStopsWhereTheStepsDo)
{
    constexpr uint32_t kRamBase = 0x20000000u;
    const CompiledCase& c = GetParam();
    std::vector<uint16_t> program{0x270C}; // movs r7, #12
    program.insert(program.end(), c.body.begin(), c.body.end());
    const auto back = static_cast<uint8_t>(-static_cast<int>(c.body.size() + 3));
    program.insert(program.end(), {0x3F01, static_cast<uint16_t>(0xD100 | back), 0xE7FE}); // subs; bne loop; b .
    std::vector<uint8_t> flash(1024);
    std::vector<uint8_t> image(2 * program.size());
    std::memcpy(image.data(), program.data(), image.size());
    if (!c.inRam) {
        std::copy(image.begin(), image.end(), flash.begin());
    }
    mulcon::lockstep::InstructionGenerator generator(g_seed);
    const uint32_t pointers[] = {kRamBase + 256, kRamBase + 2, 64, 0x40000000u, 0x30000000u, 0x40000020u};
    size_t compiled = 0;
    for (int seed = 0; seed < 40; ++seed) {
        std::vector<uint8_t> ranRam(1024);
        for (uint8_t& byte : ranRam) {
            byte = static_cast<uint8_t>(generator.word());
        }
        if (c.inRam) {
            std::copy(image.begin(), image.end(), ranRam.begin());
        }
        std::vector<uint8_t> steppedRam = ranRam;
        LimitingBus ranBus;
        LimitingBus steppedBus;
        mulcon::sim::CpuCore ran{{flash, kRamBase, ranRam, &ranBus}};
        mulcon::sim::CpuCore stepped{{flash, kRamBase, steppedRam, &steppedBus}};
        ranBus.core = &ran;
        steppedBus.core = &stepped;
        ran.setCompileThreshold(0);
        mulcon::sim::CpuCore::State start;
        for (uint32_t i = 0; i < 13; ++i) {
            const uint32_t amounts[] = {0, 1, 31, 32, 33, 255, 0x80000000u, 0xFFFFFFFFu};
            start.r[i] = generator.chance(40) ? amounts[generator.below(8)] : generator.operand();
        }
        start.r[1] = c.inRam ? kRamBase + 4 : pointers[seed % 6];
        start.r[2] = generator.chance(80) ? 4 * generator.below(4) : generator.below(8);
        start.r[3] = c.inRam ? 0x30023002u : start.r[3]; // adds r0, #2 twice
        start.r[13] = kRamBase + 768;
        start.r[15] = c.inRam ? kRamBase : 0;
        std::tie(start.n, start.z, start.c, start.v) =
            std::tuple(generator.chance(50), generator.chance(50), generator.chance(50), generator.chance(50));
        // Every limit from one run: each core goes on from where its last run or steps stopped.
        ran.setState(start);
        stepped.setState(start);
        // Short runs end inside blocks; long ones run them whole, and compile them.
        for (uint64_t limit = 1; limit <= 1000; limit += generator.chance(70) ? 1 + generator.below(4) : 60) {
            const CoreEvent ranEvent = ran.run(limit);
            const CoreEvent steppedEvent = stepAsRun(stepped, steppedBus, limit);
            const auto& a = ran.state();
            const auto& b = stepped.state();
            const bool same = ranEvent == steppedEvent && a.r == b.r &&
                              std::tie(a.n, a.z, a.c, a.v, a.cycles, a.instructions, a.stores) ==
                                  std::tie(b.n, b.z, b.c, b.v, b.cycles, b.instructions, b.stores) &&
                              ran.fault().kind == stepped.fault().kind && ranRam == steppedRam &&
                              ranBus.cycles == steppedBus.cycles;
            ASSERT_TRUE(same) << "seed " << seed << ", limit " << limit << ": run at " << a.r[15] << " cycle "
                              << a.cycles << " event " << static_cast<int>(ranEvent) << ", steps at " << b.r[15]
                              << " cycle " << b.cycles << " event " << static_cast<int>(steppedEvent)
                              << differences(a, b, ranRam, steppedRam);
            compiled = std::max(compiled, ran.compiledBlocks());
            if (ranEvent != CoreEvent::None) {
                break; // a fault: both stopped on it
            }
            ranBus.lowered = steppedBus.lowered = UINT64_MAX;
        }
    }
    EXPECT_GT(compiled, 0u);
}

INSTANTIATE_TEST_SUITE_P(Classes, CompiledAgainstSteps, testing::ValuesIn(kCompiledCases),
                         [](const testing::TestParamInfo<CompiledCase>& info) { return info.param.name; });

class TargetProgram : public testing::TestWithParam<std::string> {};

// Programs that repeat one loop for millions of instructions (every product case, 65536 ticks):
// their first cycles run every instruction the rest repeats, so the comparison stops there and
// does not wait for the verdict.
bool comparedOverAPrefix(const std::string& program)
{
    return program == "float_product_cases" || program == "tick_counter_wrap";
}

TEST_P(TargetProgram, AgreesInstructionByInstruction)
{
    const bool prefix = comparedOverAPrefix(GetParam());
    const auto report = mulcon::lockstep::lockstepImage(
        std::string(MULCON_TARGET_PROGRAMS_DIR) + "/" + GetParam() + ".elf", "", prefix ? 1'000'000 : 200'000'000);
    expectAgreement(report);
    if (prefix) {
        EXPECT_EQ(report.exit, mulcon::sim::StopKind::TimeLimit) << report.reason;
    } else {
        EXPECT_NE(report.output.find(" 0 failed"), std::string::npos) << report.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, TargetProgram, testing::ValuesIn(targetProgramList(MULCON_TARGET_PROGRAMS)),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--instructions") == 0) {
            g_instructions = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--seed") == 0) {
            g_seed = std::strtoull(argv[i + 1], nullptr, 10);
        } else {
            std::fprintf(stderr, "lockstep_test: unknown option %s\n", argv[i]);
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
