// The GDB server's target over the simulated machine running the real image: registers at reset,
// breakpoints and watchpoints within the chip's comparators, steps, interrupts, faults, the whole
// memory map as a probe sees it (side-effect-free reads, bus writes, flash programming) and security.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "machine_target.h"
#include "serial_port.h"
#include "thumb_decode.h"

namespace mulcon::gdb {
namespace {

using namespace std::chrono_literals;

// A terminal nobody types on: reads wait until the simulator interrupts them.
class QuietTerminal : public sim::SerialPort {
  public:
    sim::ReadResult read(int timeoutMs) override
    {
        std::unique_lock lock(mutex_);
        auto interrupted = [this] { return interrupted_; };
        if (timeoutMs < 0) {
            wake_.wait(lock, interrupted);
        } else {
            wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), interrupted);
        }
        if (!interrupted_) {
            return {sim::ReadStatus::Nothing};
        }
        interrupted_ = false;
        return {sim::ReadStatus::Interrupted};
    }
    void write(uint8_t byte) override
    {
        std::lock_guard lock(mutex_);
        output_.push_back(static_cast<char>(byte));
    }
    void interrupt() override
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
        wake_.notify_all();
    }
    bool interactive() const override { return true; }

    std::string output()
    {
        std::lock_guard lock(mutex_);
        return output_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool interrupted_ = false;
    std::string output_;
};

class MachineTargetTest : public testing::Test {
  protected:
    MachineTargetTest() : machine(sim::ElfImage::load(MULCON_IMAGE_PATH)), target(machine, terminal)
    {
        machine.setSerialPort(&terminal);
        target.setDebuggerAttached(true);
    }

    uint32_t address(const std::string& name)
    {
        const sim::Symbol* symbol = machine.image().find(name);
        if (symbol == nullptr) {
            symbol = machine.image().find("_ZL" + std::to_string(name.size()) + name); // a file-local C++ name
        }
        EXPECT_NE(symbol, nullptr) << name;
        return symbol == nullptr ? 0 : symbol->address;
    }

    uint32_t word(uint32_t at)
    {
        uint8_t bytes[4] = {};
        EXPECT_EQ(target.readMemory(at, bytes), 4u);
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    }

    uint16_t halfword(uint32_t at) { return static_cast<uint16_t>(word(at & ~3u) >> (8 * (at & 2u))); }

    // Runs until a stop of its own, or interrupts the run after `limit`.
    StopReason resumeFor(std::chrono::milliseconds limit)
    {
        std::stop_source interrupt;
        std::jthread timer([&interrupt, limit](std::stop_token cancelled) {
            std::mutex mutex;
            std::unique_lock lock(mutex);
            std::condition_variable_any().wait_for(lock, cancelled, limit, [] { return false; });
            interrupt.request_stop();
        });
        return target.resume(interrupt.get_token());
    }

    // Runs until the console has printed `text` (or `limit` passes), then interrupts: how long the
    // firmware takes in host time depends on how busy the host is.
    StopReason resumeUntilOutput(const std::string& text, std::chrono::milliseconds limit)
    {
        std::stop_source interrupt;
        std::jthread watcher([this, &interrupt, &text, limit](std::stop_token cancelled) {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (!cancelled.stop_requested() && std::chrono::steady_clock::now() < end &&
                   terminal.output().find(text) == std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            interrupt.request_stop();
        });
        return target.resume(interrupt.get_token());
    }

    QuietTerminal terminal;
    sim::Machine machine;
    MachineTarget target;
};

TEST_F(MachineTargetTest, HeldAtTheResetVector)
{
    EXPECT_EQ(target.readRegister(RegisterId::Pc), address("Reset_Handler"));
    EXPECT_EQ(target.readRegister(RegisterId::Sp), word(0));
    EXPECT_EQ(target.readRegister(RegisterId::Msp), word(0));
    EXPECT_EQ(target.readRegister(RegisterId::Xpsr), 1u << 24);
    EXPECT_EQ(target.readRegister(RegisterId::Primask), 0u);
    EXPECT_EQ(target.readRegister(RegisterId::Control), 0u);
}

TEST_F(MachineTargetTest, BreakpointStopsBeforeTheInstructionAndResumingExecutesIt)
{
    uint32_t main = address("main");
    ASSERT_TRUE(target.insertBreakpoint(BreakpointType::Software, main));
    EXPECT_EQ(resumeFor(5s), (StopReason{StopKind::Breakpoint, BreakpointType::Software}));
    EXPECT_EQ(target.readRegister(RegisterId::Pc), main);
    EXPECT_EQ(terminal.output(), "");

    // Still inserted, the breakpoint does not hold the core at the same instruction.
    EXPECT_EQ(resumeUntilOutput("Please enter a:", 5s).kind, StopKind::Interrupted);
    EXPECT_NE(terminal.output().find("a * b = c\n\nPlease enter a:"), std::string::npos) << terminal.output();
}

TEST_F(MachineTargetTest, HardwareBreakpointsAreTheChipsFour)
{
    uint32_t main = address("main");
    for (uint32_t i = 0; i < MachineTarget::kHardwareBreakpoints; ++i) {
        EXPECT_TRUE(target.insertBreakpoint(BreakpointType::Hardware, main + 2 * i));
    }
    EXPECT_TRUE(target.insertBreakpoint(BreakpointType::Hardware, main)); // already there
    EXPECT_FALSE(target.insertBreakpoint(BreakpointType::Hardware, main + 8));
    EXPECT_TRUE(target.insertBreakpoint(BreakpointType::Software, main + 8));
    EXPECT_TRUE(target.removeBreakpoint(BreakpointType::Hardware, main + 2));
    EXPECT_TRUE(target.insertBreakpoint(BreakpointType::Hardware, main + 10));

    EXPECT_EQ(resumeFor(5s), (StopReason{StopKind::Breakpoint, BreakpointType::Hardware}));
    EXPECT_EQ(target.readRegister(RegisterId::Pc), main);
}

TEST_F(MachineTargetTest, BreakpointsOutsideCodeMemoryAreRefused)
{
    EXPECT_FALSE(target.insertBreakpoint(BreakpointType::Software, 0x40054000u));
    EXPECT_FALSE(target.insertBreakpoint(BreakpointType::Hardware, 0x00008000u));
}

TEST_F(MachineTargetTest, WriteWatchpointSeesTheStartUpClearAndEachTick)
{
    uint32_t counter = address("SwTimerIsrCounter");
    ASSERT_TRUE(target.insertWatchpoint(WatchType::Write, counter, 2));
    // The first write is the start-up's clearing of the zero-initialised data.
    StopReason cleared = resumeFor(5s);
    EXPECT_EQ(cleared.kind, StopKind::Watchpoint);
    EXPECT_LT(target.readRegister(RegisterId::Pc) - address("init_data_bss"), 0x100u);
    ASSERT_TRUE(target.insertBreakpoint(BreakpointType::Software, address("main")));
    StopReason atMain;
    do {
        atMain = resumeFor(5s);
    } while (atMain.kind == StopKind::Watchpoint);
    ASSERT_EQ(atMain.kind, StopKind::Breakpoint);
    ASSERT_EQ(halfword(counter), 0u);

    EXPECT_EQ(resumeFor(5s), (StopReason{StopKind::Watchpoint, {}, WatchType::Write, counter}));
    EXPECT_EQ(halfword(counter), 1u); // the first tick's store has completed
    uint32_t handler = address("SysTick_Handler");
    EXPECT_LT(target.readRegister(RegisterId::Pc) - handler, 16u);

    EXPECT_EQ(resumeFor(5s).kind, StopKind::Watchpoint);
    EXPECT_EQ(halfword(counter), 2u);
    ASSERT_TRUE(target.removeWatchpoint(WatchType::Write, counter, 2));
    EXPECT_EQ(resumeFor(300ms).kind, StopKind::Interrupted);
}

TEST_F(MachineTargetTest, ReadWatchpointSeesTheHandlersLoad)
{
    uint32_t counter = address("SwTimerIsrCounter");
    ASSERT_TRUE(target.insertWatchpoint(WatchType::Read, counter, 2));
    EXPECT_EQ(resumeFor(5s), (StopReason{StopKind::Watchpoint, {}, WatchType::Read, counter}));
    EXPECT_EQ(halfword(counter), 0u); // read, not yet written back
    EXPECT_LT(target.readRegister(RegisterId::Pc) - address("SysTick_Handler"), 16u);
}

TEST_F(MachineTargetTest, WatchpointsAreTheChipsTwo)
{
    uint32_t counter = address("SwTimerIsrCounter");
    EXPECT_TRUE(target.insertWatchpoint(WatchType::Read, counter, 2));
    EXPECT_TRUE(target.insertWatchpoint(WatchType::Write, counter, 2));
    EXPECT_TRUE(target.insertWatchpoint(WatchType::Write, counter, 2)); // already there
    EXPECT_FALSE(target.insertWatchpoint(WatchType::Access, 0x1FFFFF00u, 4));
    // Both kinds on one range: the stop cannot tell which, so it reports an access.
    EXPECT_EQ(resumeFor(5s), (StopReason{StopKind::Watchpoint, {}, WatchType::Access, counter}));

    EXPECT_TRUE(target.removeWatchpoint(WatchType::Read, counter, 2));
    EXPECT_TRUE(target.insertWatchpoint(WatchType::Access, 0x1FFFFF00u, 4));
    StopReason next = resumeFor(5s);
    EXPECT_EQ(next.kind, StopKind::Watchpoint);
}

// From the reset handler to SystemInit one instruction at a time: each step moves PC by the size of
// the instruction it executed, the call's step lands in SystemInit with the return address in LR,
// and the interrupt mask set on the way is in place.
TEST_F(MachineTargetTest, StepExecutesOneInstruction)
{
    uint32_t systemInit = address("SystemInit");
    uint32_t pc = target.readRegister(RegisterId::Pc);
    int steps = 0;
    while (pc != systemInit && steps++ < 8) {
        uint32_t size = sim::thumb::isWide(halfword(pc)) ? 4u : 2u;
        ASSERT_EQ(target.step(), StopReason{StopKind::Step});
        uint32_t next = target.readRegister(RegisterId::Pc);
        if (next == systemInit) {
            EXPECT_EQ(target.readRegister(RegisterId::Lr), (pc + size) | 1u);
        } else {
            EXPECT_EQ(next, pc + size) << "step " << steps;
        }
        pc = next;
    }
    EXPECT_EQ(pc, systemInit);
    EXPECT_EQ(target.readRegister(RegisterId::Primask), 1u);
}

TEST_F(MachineTargetTest, InterruptStopsTheFirmwareWaitingForInput)
{
    EXPECT_EQ(resumeUntilOutput("Please enter a:", 5s), StopReason{StopKind::Interrupted});
    EXPECT_NE(terminal.output().find("a * b = c\n\nPlease enter a:"), std::string::npos) << terminal.output();
    // Run and interrupted again without a line typed, the firmware is still at the first prompt.
    EXPECT_EQ(resumeFor(100ms).kind, StopKind::Interrupted);
    EXPECT_EQ(terminal.output().find("You entered"), std::string::npos) << terminal.output();
    EXPECT_EQ(terminal.output().find("Please enter a:"), terminal.output().rfind("Please enter a:"));
}

TEST_F(MachineTargetTest, FaultStopsWithItsCause)
{
    ASSERT_TRUE(target.insertBreakpoint(BreakpointType::Software, address("main")));
    ASSERT_EQ(resumeFor(5s).kind, StopKind::Breakpoint);
    target.writeRegister(RegisterId::Pc, 0x00008000u); // the end of the flash
    StopReason fault = resumeFor(5s);
    EXPECT_EQ(fault.kind, StopKind::Fault);
    EXPECT_NE(fault.note.find("0x00008000"), std::string::npos) << fault.note;
}

TEST_F(MachineTargetTest, MemoryReadsOfTheWholeMapStopWhereTheBusDecodesNothing)
{
    uint8_t bytes[4] = {};
    EXPECT_EQ(target.readMemory(0x40054000u, bytes), 0u) << "LPUART0's clock gate is off at reset";
    EXPECT_EQ(target.readMemory(0x30000000u, bytes), 0u);
    EXPECT_EQ(target.readMemory(0xE0001000u, bytes), 0u);
    EXPECT_EQ(target.readMemory(0x200005FEu, bytes), 2u);
    EXPECT_EQ(target.readMemory(0x00007FFFu, bytes), 1u);
    EXPECT_EQ(target.readMemory(0x40064000u, std::span(bytes, 1)), 1u);
    EXPECT_EQ(bytes[0], 0x40u) << "MCG C1 at reset";
    EXPECT_EQ(word(0xE000ED00u), 0x410CC601u) << "CPUID";
    EXPECT_EQ(word(0x40048100u), 0x0000000Cu) << "SIM COPC at reset";
    uint16_t before = halfword(0x200005FEu);
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_FALSE(target.writeMemory(0x200005FEu, data));
    EXPECT_EQ(halfword(0x200005FEu), before);
    EXPECT_TRUE(target.writeMemory(0x200005F0u, data));
    EXPECT_EQ(word(0x200005F0u), 0x04030201u);
    EXPECT_FALSE(target.writeMemory(0x00000100u, data)) << "flash only through programming";
    EXPECT_FALSE(target.writeMemory(0x40054000u, data)) << "gated off";
    EXPECT_FALSE(target.writeMemory(0x30000000u, data));
}

TEST_F(MachineTargetTest, PeripheralReadsHaveNoSideEffectsAndWritesAreBusWrites)
{
    ASSERT_TRUE(target.insertBreakpoint(BreakpointType::Software, address("LPUART_HAL_ReceiveDataPolling")));
    ASSERT_EQ(resumeFor(5s).kind, StopKind::Breakpoint);
    model::Device& device = machine.device();

    EXPECT_EQ(word(0x40054000u), 0x19000008u) << "LPUART0 BAUD";
    EXPECT_EQ(word(0xE000E014u), 47999u) << "SysTick LOAD";
    EXPECT_EQ(word(0x5D0C8004u), 3u) << "UBFX of SIM SOPT2 LPUART0SRC at its decorated address";
    // COUNTFLAG, set since the first count to zero (the handler never reads CTRL), clears when the
    // firmware reads CTRL, never when the debugger does.
    EXPECT_EQ(word(0xE000E010u) & 0x00010007u, 0x00010007u) << "SysTick CTRL: COUNTFLAG, CLKSOURCE, TICKINT, ENABLE";
    EXPECT_EQ(word(0xE000E010u) & 0x00010000u, 0x00010000u);
    // Byte by byte through every register of LPUART0 and SysTick: no guest error (a bus read would
    // report the widths), and nothing changes.
    const size_t errors = device.guestErrors().size();
    std::vector<uint8_t> first(0x10), second(0x10);
    for (uint32_t base : {0x40054000u, 0xE000E010u}) {
        for (uint32_t at = 0; at < 0x10; ++at) {
            ASSERT_EQ(target.readMemory(base + at, std::span(first).subspan(at, 1)), 1u);
        }
        ASSERT_EQ(target.readMemory(base, second), 0x10u);
        EXPECT_EQ(first, second);
    }
    EXPECT_EQ(device.guestErrors().size(), errors);

    const uint8_t reload[4] = {0x0F, 0x27, 0x00, 0x00}; // 9999
    EXPECT_TRUE(target.writeMemory(0xE000E014u, reload));
    EXPECT_EQ(device.systick().value("LOAD"), 9999u);
    const uint8_t sbr = 0x10;
    EXPECT_TRUE(target.writeMemory(0x40054000u, std::span(&sbr, 1))) << "one byte of BAUD";
    EXPECT_EQ(device.lpuart0().value("BAUD"), 0x19000010u);
    const uint8_t bfi[4] = {0, 0, 0, 0};
    EXPECT_TRUE(target.writeMemory(0x5D0C8004u, bfi)) << "BFI store of LPUART0SRC = 0";
    EXPECT_EQ(device.sim().field("SOPT2", 26, 2), 0u);
    EXPECT_EQ(device.guestErrors().size(), errors);
}

TEST_F(MachineTargetTest, FlashIsProgrammedBySectors)
{
    EXPECT_EQ(target.memoryMap().front().kind, RegionKind::Flash);
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_TRUE(target.programFlash(0x7C00u, data));
    EXPECT_EQ(word(0x7C00u), 0x04030201u);
    EXPECT_FALSE(target.eraseFlash(0x7C02u, 0x400u));
    EXPECT_FALSE(target.eraseFlash(0x7C00u, 0x200u));
    EXPECT_FALSE(target.eraseFlash(0x7C00u, 0x800u));
    EXPECT_EQ(word(0x7C00u), 0x04030201u);
    EXPECT_TRUE(target.eraseFlash(0x7C00u, 0x400u));
    EXPECT_EQ(word(0x7C00u), 0xFFFFFFFFu);
    EXPECT_FALSE(target.programFlash(0x7FFEu, data));
}

TEST_F(MachineTargetTest, ASecuredChipLocksTheMemoryFromTheNextResetOn)
{
    const uint8_t secured = 0xFF;
    ASSERT_TRUE(target.programFlash(0x40Cu, std::span(&secured, 1)));
    EXPECT_EQ(target.memoryLock(), "");
    target.reset();
    EXPECT_NE(target.memoryLock().find("the chip is secured (flash configuration FSEC = 0xFF"), std::string::npos)
        << target.memoryLock();
    uint8_t bytes[4] = {};
    EXPECT_EQ(target.readMemory(0x0u, bytes), 0u);
    EXPECT_EQ(target.readMemory(0xE000ED00u, bytes), 0u);
    EXPECT_FALSE(target.writeMemory(0x20000000u, bytes));
    EXPECT_FALSE(target.programFlash(0x40Cu, std::span(&secured, 1)));
    EXPECT_EQ(target.readRegister(RegisterId::Pc), address("Reset_Handler")) << "the core is still the debugger's";

    MachineTarget ignoring(machine, terminal, MachineTarget::Security::Ignored);
    EXPECT_EQ(ignoring.memoryLock(), "");
    EXPECT_EQ(ignoring.readMemory(0x0u, bytes), 4u);
}

TEST_F(MachineTargetTest, ResetStartsOverFromTheVectors)
{
    ASSERT_TRUE(target.insertBreakpoint(BreakpointType::Software, address("main")));
    ASSERT_EQ(resumeFor(5s).kind, StopKind::Breakpoint);
    target.reset();
    EXPECT_EQ(target.readRegister(RegisterId::Pc), address("Reset_Handler"));
    EXPECT_EQ(resumeFor(5s).kind, StopKind::Breakpoint);
    EXPECT_EQ(target.readRegister(RegisterId::Pc), address("main"));
}

} // namespace
} // namespace mulcon::gdb
