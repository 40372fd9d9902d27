// Figures of the device model alone: host nanoseconds per peripheral access through the bus, for
// the access forms the firmware uses (the console's STAT poll, a field BFI store and UBFX load, a
// plain register write), without a CPU in front.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "device.h"

namespace {

constexpr uint32_t kStat = 0x40054004u;
constexpr uint32_t kSopt2 = 0x40048004u;
constexpr uint32_t kSopt2Lpuart0SrcBfi = 0x5D0C8004u; // SOPT2 bits 27:26
constexpr uint32_t kScgc5 = 0x40048038u;
constexpr uint32_t kVtor = 0xE000ED08u;
constexpr int kAccesses = 2000000;

template <typename Access> void measure(const char* what, Access access)
{
    double best = 0.0;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kAccesses; ++i) {
            access(static_cast<uint32_t>(i));
        }
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        best = round == 0 ? ns : std::min(best, ns);
    }
    std::printf("%-40s %7.1f ns per access\n", what, best / kAccesses);
}

} // namespace

int main()
{
    mulcon::model::Device device;
    device.bus().write(kScgc5, 32, 1u << 20); // LPUART0 clock gate
    volatile uint32_t sink = 0;
    measure("plain read of LPUART0 STAT (poll)", [&](uint32_t) { sink = sink + device.bus().read(kStat, 32).value; });
    measure("plain write of SCB VTOR", [&](uint32_t i) { device.bus().write(kVtor, 32, (i & 0xFFFFu) << 7); });
    measure("BFI store of SIM SOPT2.LPUART0SRC",
            [&](uint32_t i) { device.bus().write(kSopt2Lpuart0SrcBfi, 32, (i & 3u) << 26); });
    measure("UBFX load of SIM SOPT2.LPUART0SRC",
            [&](uint32_t) { sink = sink + device.bus().read(kSopt2Lpuart0SrcBfi, 32).value; });
    measure("plain read of SIM SOPT2", [&](uint32_t) { sink = sink + device.bus().read(kSopt2, 32).value; });
    return 0;
}
