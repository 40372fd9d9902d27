// The real image in the simulator, held at its first prompt: the register state the bring-up
// leaves, and the SysTick exception every 48000 core clocks.
#include <gtest/gtest.h>

#include <vector>

#include "elf_image.h"
#include "machine.h"
#include "script_port.h"

#ifndef MULCON_IMAGE_PATH
#error "MULCON_IMAGE_PATH must name the firmware image"
#endif

namespace {

using mulcon::sim::ElfImage;
using mulcon::sim::Machine;

// The cycle of every SysTick exception entry.
class SysTickEntries : public mulcon::sim::CoreObserver {
  public:
    explicit SysTickEntries(const Machine& machine) : machine_(machine) {}
    void exceptionEntered(uint32_t number, uint32_t) override
    {
        if (number == 15) {
            cycles.push_back(machine_.cycles());
        }
    }
    std::vector<uint64_t> cycles;

  private:
    const Machine& machine_;
};

TEST(BringupState, AtTheFirstPromptClocksPinsTimeBaseAndConsoleAreSet)
{
    Machine machine(ElfImage::load(MULCON_IMAGE_PATH));
    mulcon::sim::ScriptPort port("");
    SysTickEntries ticks(machine);
    machine.setSerialPort(&port);
    machine.setObserver(&ticks);
    ASSERT_EQ(machine.run().kind, mulcon::sim::StopKind::EndOfInput);
    ASSERT_NE(port.output().find("Please enter a:    "), std::string::npos) << port.output();

    auto& d = machine.device();
    EXPECT_EQ(d.clocks().coreClock(), 48000000u);
    EXPECT_EQ(d.clocks().lpuart0Clock(), 4000000u);
    EXPECT_EQ(d.sim().field("SCGC5", 9, 2), 3u) << "PORTA and PORTB gates";
    EXPECT_EQ(d.sim().field("SCGC5", 20, 1), 1u) << "LPUART0 gate";
    EXPECT_EQ(d.sim().field("SOPT2", 26, 2), 3u) << "LPUART0 on MCGIRCLK";
    EXPECT_EQ(d.sim().value("COPC"), 0u) << "watchdog off";
    const struct {
        mulcon::model::Port& port;
        uint32_t pin, mux;
    } routing[] = {{d.porta(), 0, 3}, {d.porta(), 1, 3}, {d.porta(), 2, 3}, {d.porta(), 3, 0},
                   {d.porta(), 4, 0}, {d.portb(), 1, 2}, {d.portb(), 2, 2}};
    for (const auto& r : routing) {
        EXPECT_EQ(r.port.mux(r.pin), r.mux) << r.port.instance() << " pin " << r.pin;
    }
    EXPECT_EQ(d.lpuart0().field("BAUD", 24, 5), 25u);
    EXPECT_EQ(d.lpuart0().field("BAUD", 0, 13), 8u);
    EXPECT_NEAR(d.lpuart0().effectiveBaud(), 19230.77, 0.01);
    EXPECT_EQ(d.systick().value("LOAD"), 47999u);
    EXPECT_EQ(d.scb().value("VTOR"), 0x1FFFFE00u);
    EXPECT_EQ(d.scb().systemPriority(15), 1u);

    // The tick: one SysTick exception every 48000 core clocks, i.e. every millisecond at 48 MHz.
    // An entry waits for the instruction in progress: at most 10 cycles (POP of eight registers
    // and PC takes 11).
    ASSERT_GT(ticks.cycles.size(), 20u);
    for (size_t i = 1; i < ticks.cycles.size(); ++i) {
        const int64_t late = static_cast<int64_t>(ticks.cycles[i] - ticks.cycles[0]) - static_cast<int64_t>(48000u * i);
        EXPECT_GE(late, -10) << "tick " << i;
        EXPECT_LE(late, 10) << "tick " << i;
    }
}

} // namespace
