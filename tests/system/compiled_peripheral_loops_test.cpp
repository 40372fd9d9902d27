// Seeded loops of loads and stores to the real peripherals (SysTick, the NVIC, the SCB, LPUART0),
// with arithmetic, compares, branches, calls of a subroutine, CPS and WFI between, put in the calculator image's spare
// flash after its boot and run on the whole machine: compiled at every block's first entry, at the
// core's own threshold and never compiled. Compiled code makes those accesses itself, at their own
// cycles, and follows its blocks on in traces; the runs must end alike: the stop, the registers, the
// cycles, the RAM, the console output, the figures, the taken branches counted and each peripheral
// access an observer is told, with its instruction and cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "machine.h"
#include "script_port.h"

namespace {

using mulcon::sim::BranchCounts;
using mulcon::sim::CoreRegister;
using mulcon::sim::CpuCore;
using mulcon::sim::ElfImage;
using mulcon::sim::Machine;

constexpr uint32_t kCodeAt = 0x7000;   // above the calculator's code
constexpr size_t kCodeHalfwords = 192; // written whole: the rest branches to itself
constexpr size_t kSubroutineAt = 128;  // in halfwords: LDR r0, [r4]; ADDS r1, #1; BX LR
constexpr uint64_t kBootCycles = 3'000'000;

// Bases the loop's pointer registers start at: the registers at small word offsets from them.
constexpr uint32_t kBases[] = {0xE000E010u, 0xE000E014u, 0xE000E100u, 0xE000E180u, 0xE000E200u, 0xE000E280u,
                               0xE000E400u, 0xE000ED00u, 0xE000ED04u, 0xE000ED1Cu, 0x40054000u};

class Program {
  public:
    explicit Program(uint64_t seed) : random_(seed)
    {
        const uint32_t length = 8 + below(60);
        while (code.size() < length) {
            add(length);
        }
        code.push_back(branch(-static_cast<int>(code.size()) - 2)); // B to the start
        code.resize(kCodeHalfwords, 0xE7FE);
        code[kSubroutineAt] = 0x6820;
        code[kSubroutineAt + 1] = 0x3101;
        code[kSubroutineAt + 2] = 0x4770;
        for (unsigned i = 0; i < 8; ++i) { // r0-r3 values, r4-r7 pointers
            registers[i] = i < 4 ? static_cast<uint32_t>(random_()) : kBases[below(std::size(kBases))];
        }
        cycles = 1000 + below(400'000);
        for (uint32_t i = below(40); i > 0; --i) {
            input.push_back("0123456789.e-\n"[below(14)]);
        }
    }

    std::vector<uint16_t> code;
    uint32_t registers[8] = {};
    uint64_t cycles = 0;
    std::string input;

  private:
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }
    static uint16_t branch(int halfwords) { return static_cast<uint16_t>(0xE000 | (halfwords & 0x7FF)); }

    void add(uint32_t length)
    {
        const uint16_t low = static_cast<uint16_t>(below(4));
        const uint16_t base = static_cast<uint16_t>(below(10) < 9 ? 4 + below(4) : below(4));
        const uint16_t offset = static_cast<uint16_t>(below(8) < 7 ? below(4) : below(32));
        const uint32_t kind = below(100);
        if (kind < 30) { // LDR, STR, LDRB, STRB, LDRH, STRH Rt, [Rn, #offset]
            constexpr uint16_t kLoadsStores[] = {0x6800, 0x6000, 0x7800, 0x7000, 0x8800, 0x8000};
            code.push_back(kLoadsStores[below(6)] | offset << 6 | base << 3 | low);
        } else if (kind < 38) { // a poll: LDR from the first register until it changes
            code.push_back(0x6800 | base << 3 | low);
            code.push_back(static_cast<uint16_t>(0xD000 | below(2) << 8 | 0xFD));
        } else if (kind < 50) { // MOVS, ADDS, SUBS, CMP Rd, #imm8
            constexpr uint16_t kImmediates[] = {0x2000, 0x3000, 0x3800, 0x2800};
            code.push_back(kImmediates[below(4)] | low << 8 | below(256));
        } else if (kind < 64) { // the data-processing group and LSLS on the low registers
            code.push_back(below(5) != 0 ? 0x4000 | below(16) << 6 | below(4) << 3 | low
                                         : below(32) << 6 | below(4) << 3 | low);
        } else if (kind < 78) { // B<cond> within the loop
            const int to = static_cast<int>(below(length)) - static_cast<int>(code.size()) - 2;
            if (to >= -128 && to < 128) {
                code.push_back(static_cast<uint16_t>(0xD000 | below(14) << 8 | (to & 0xFF)));
            }
        } else if (kind < 82) {
            code.push_back(below(2) != 0 ? 0xB662 : 0xB672); // CPSIE i, CPSID i
        } else if (kind < 84) {
            code.push_back(0xBF30); // WFI
        } else if (kind < 90) {
            code.push_back(0x4600 | below(4) << 3 | low); // MOV
        } else if (kind < 96) {                           // BL to the subroutine, ahead
            const auto offset = static_cast<uint32_t>(kSubroutineAt - code.size() - 2) * 2;
            code.push_back(static_cast<uint16_t>(0xF000 | (offset >> 12 & 0x3FF)));
            code.push_back(static_cast<uint16_t>(0xF800 | (offset >> 1 & 0x7FF)));
        } else {
            code.push_back(static_cast<uint16_t>(random_())); // anything
        }
    }

    std::mt19937_64 random_;
};

// Each peripheral access told, with the instruction's address and the core's cycle.
class AccessLog final : public mulcon::sim::CoreObserver {
  public:
    explicit AccessLog(const CpuCore& core) : core_(core) {}
    bool wantsInstructions() const override { return false; }
    bool wantsBranches() const override { return false; }
    void busAccess(const mulcon::model::Access& access, const std::string&, uint32_t pc) override
    {
        text += mulcon::model::toString(access) + " at " + std::to_string(pc) + ", " + std::to_string(core_.cycles()) +
                "\n";
    }

    std::string text;

  private:
    const CpuCore& core_;
};

enum class Telling : uint8_t { Nothing, Branches, Accesses };

struct End {
    mulcon::sim::StopKind kind;
    std::string stop;
    CpuCore::State state;
    std::vector<uint8_t> ram;
    std::string output;
    mulcon::sim::MachineStats stats;
    std::vector<uint8_t> branches;
    std::string accesses;
    bool compiled = false; // blocks were compiled during the run
};

// A machine booted once, then each program run from its snapshot.
class Bench {
  public:
    Bench(std::optional<uint32_t> threshold, Telling telling)
        : machine_(ElfImage::load(MULCON_IMAGE_PATH)), log_(machine_.core())
    {
        if (threshold) {
            machine_.core().setCompileThreshold(*threshold);
        }
        if (telling == Telling::Branches) {
            machine_.setBranchCounts(&counts_);
        } else if (telling == Telling::Accesses) {
            machine_.setObserver(&log_);
        }
        machine_.setCycleLimit(kBootCycles);
        machine_.run();
        booted_.emplace(machine_.snapshot());
    }

    End run(const Program& program)
    {
        machine_.restore(*booted_);
        std::fill(counters_.begin(), counters_.end(), 0);
        log_.text.clear();
        std::vector<uint8_t> bytes(program.code.size() * 2);
        std::memcpy(bytes.data(), program.code.data(), bytes.size());
        EXPECT_TRUE(machine_.writeMemory(kCodeAt, bytes));
        for (unsigned i = 0; i < 8; ++i) {
            machine_.writeRegister(static_cast<CoreRegister>(i), program.registers[i]);
        }
        machine_.writeRegister(CoreRegister::Pc, kCodeAt);
        mulcon::sim::ScriptPort port(program.input);
        machine_.setSerialPort(&port);
        machine_.setCycleLimit(machine_.cycles() + program.cycles);
        End end;
        const size_t blocks = machine_.core().compiledBlocks();
        const mulcon::sim::Stop stop = machine_.run();
        end.compiled = machine_.core().compiledBlocks() > blocks;
        machine_.setSerialPort(nullptr);
        end.kind = stop.kind;
        end.stop = stop.reason;
        end.state = machine_.core().state();
        end.ram.resize(ElfImage::kRamEnd - ElfImage::kRamBase);
        machine_.readMemory(ElfImage::kRamBase, end.ram);
        end.output = port.output();
        end.stats = machine_.stats();
        end.branches = counters_;
        end.accesses = log_.text;
        return end;
    }

  private:
    Machine machine_;
    AccessLog log_;
    std::optional<Machine::Snapshot> booted_;
    std::vector<uint8_t> counters_ = std::vector<uint8_t>(1u << 12);
    BranchCounts counts_{counters_.data(), static_cast<uint32_t>(counters_.size() - 1), [](void*, uint32_t) {}};
};

// What differs between two ends, empty when nothing does.
std::string differences(const End& a, const End& b)
{
    std::string text;
    const auto note = [&text](bool differs, const char* what) { text += differs ? std::string(" ") + what : ""; };
    const CpuCore::State &s = a.state, &t = b.state;
    note(a.stop != b.stop, ("stop [" + a.stop + "] vs [" + b.stop + "]").c_str());
    note(s.r != t.r, "registers");
    note(std::tie(s.n, s.z, s.c, s.v, s.primask, s.ipsr) != std::tie(t.n, t.z, t.c, t.v, t.primask, t.ipsr), "flags");
    note(s.cycles != t.cycles, ("cycles " + std::to_string(s.cycles) + " vs " + std::to_string(t.cycles)).c_str());
    note(s.instructions != t.instructions, "instructions");
    note(a.ram != b.ram, "RAM");
    note(a.output != b.output, "output");
    note(std::tie(a.stats.cycles, a.stats.instructions, a.stats.exceptions, a.stats.uartBytesIn, a.stats.uartBytesOut,
                  a.stats.uartOverruns) != std::tie(b.stats.cycles, b.stats.instructions, b.stats.exceptions,
                                                    b.stats.uartBytesIn, b.stats.uartBytesOut, b.stats.uartOverruns),
         "figures");
    note(a.stats.seconds != b.stats.seconds, "seconds");
    note(a.branches != b.branches, "branch counts");
    note(a.accesses != b.accesses, "accesses told");
    return text;
}

void expectAlike(Telling telling, uint64_t firstSeed, int programs)
{
    Bench never(CpuCore::kNeverCompile, telling);
    Bench first(0, telling);
    Bench own(std::nullopt, telling);
    int ranOn = 0;    // programs that ran to their cycle limit, not into a fault or an end of input
    int compiled = 0; // ... that ran compiled code
    for (uint64_t seed = firstSeed; seed < firstSeed + programs; ++seed) {
        const Program program(seed);
        const End interpreted = never.run(program);
        const End atOnce = first.run(program);
        EXPECT_EQ(differences(atOnce, interpreted), "") << "seed " << seed << ", compiled at once";
        EXPECT_EQ(differences(own.run(program), interpreted), "") << "seed " << seed << ", compiled at the threshold";
        ranOn += interpreted.kind == mulcon::sim::StopKind::TimeLimit ? 1 : 0;
        compiled += atOnce.compiled ? 1 : 0;
    }
    EXPECT_GT(compiled, programs / 2);
    EXPECT_GT(ranOn, programs / 5) << "most programs fault at once: they test little";
}

TEST(CompiledPeripheralLoops, EndAsInterpreted)
{
    expectAlike(Telling::Nothing, 1, 150);
}

TEST(CompiledPeripheralLoops, CountTheBranchesAsInterpreted)
{
    expectAlike(Telling::Branches, 1001, 150);
}

TEST(CompiledPeripheralLoops, TellTheAccessesAsInterpreted)
{
    expectAlike(Telling::Accesses, 2001, 100);
}

} // namespace
