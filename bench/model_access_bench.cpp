// Figures of the device model alone: host nanoseconds per peripheral access through the bus, for
// the access forms the firmware uses (the console's STAT poll and its look at TDRE alone, the
// console's DATA read and write, a field BFI store and UBFX load, a plain register write), without
// a CPU in front. With an argument, only the figures whose names contain it (one figure's host
// instructions under cachegrind).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "device.h"

namespace {

using mulcon::model::addressOf;
using mulcon::model::Instance;
using mulcon::model::Reg;
namespace field = mulcon::model::field;

constexpr uint32_t kStat = 0x40054004u;
constexpr uint32_t kStatTdreUbfx = 0x5B854004u; // STAT bit 23
constexpr uint32_t kData = 0x4005400Cu;
constexpr uint32_t kSopt2 = 0x40048004u;
constexpr uint32_t kSopt2Lpuart0SrcBfi = 0x5D0C8004u; // SOPT2 bits 27:26
constexpr uint32_t kScgc5 = 0x40048038u;
constexpr uint32_t kVtor = 0xE000ED08u;
constexpr uint64_t kCharacterCycles = 2080; // at 48 MHz / (26 x 96), the core at its 4 MHz reset clock
constexpr int kAccesses = 2000000;

const char* gOnly = ""; // the figures to take, by a part of their names

template <typename Access> void measure(const char* what, Access access)
{
    if (std::strstr(what, gOnly) == nullptr) {
        return;
    }
    double best = 0.0;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kAccesses; ++i) {
            access(static_cast<uint32_t>(i));
        }
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        best = round == 0 ? ns : std::min(best, ns);
    }
    std::printf("%-46s %7.1f ns per access\n", what, best / kAccesses);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        gOnly = argv[1];
    }
    mulcon::model::Device device;
    device.bus().write(kScgc5, 32, 1u << 20); // LPUART0 clock gate
    volatile uint32_t sink = 0;
    measure("plain read of LPUART0 STAT (poll)", [&](uint32_t) { sink = sink + device.bus().read(kStat, 32).value; });
    measure("UBFX load of LPUART0 STAT.TDRE (poll)",
            [&](uint32_t) { sink = sink + device.bus().read(kStatTdreUbfx, 32).value; });
    measure("plain read of LPUART0 DATA", [&](uint32_t) { sink = sink + device.bus().read(kData, 32).value; });
    // The console's output: a character into DATA, then the time it takes on the line, so that the
    // next finds the buffer empty again.
    device.bus().write(addressOf(Instance::MCG_, Reg::MCG_MC), 8, field::MCG_MC_HIRCEN.mask());
    device.bus().write(kScgc5, 32, device.sim().value(Reg::SIM_SCGC5) | field::SIM_SCGC5_PORTB.mask());
    device.bus().write(kSopt2, 32, field::SIM_SOPT2_LPUART0SRC.insert(0, 1));
    device.bus().write(addressOf(Instance::LPUART0_, Reg::LPUART_BAUD), 32,
                       field::LPUART_BAUD_OSR.insert(field::LPUART_BAUD_SBR.insert(0, 96), 25));
    device.bus().write(addressOf(Instance::PORTB_, Reg::PORT_PCR, mulcon::model::pin::LPUART0_TX.pin), 32,
                       field::PORT_PCR_MUX.insert(0, 2));
    device.bus().write(addressOf(Instance::LPUART0_, Reg::LPUART_CTRL), 32, field::LPUART_CTRL_TE.mask());
    measure("plain write of LPUART0 DATA, character sent", [&](uint32_t i) {
        device.bus().write(kData, 32, 'a' + (i & 15u));
        device.timeline().advanceBy(kCharacterCycles);
    });
    measure("plain write of SCB VTOR", [&](uint32_t i) { device.bus().write(kVtor, 32, (i & 0xFFFFu) << 7); });
    measure("BFI store of SIM SOPT2.LPUART0SRC",
            [&](uint32_t i) { device.bus().write(kSopt2Lpuart0SrcBfi, 32, (i & 3u) << 26); });
    measure("UBFX load of SIM SOPT2.LPUART0SRC",
            [&](uint32_t) { sink = sink + device.bus().read(kSopt2Lpuart0SrcBfi, 32).value; });
    measure("plain read of SIM SOPT2", [&](uint32_t) { sink = sink + device.bus().read(kSopt2, 32).value; });
    return 0;
}
