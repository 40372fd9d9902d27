// Figures of the system's strtod in the simulator, from the chip program strtod_bench_inputs
// (tests/target): for each of its conversions, the cycles from the first instruction of zmt_strtod
// to the caller's next one (Cortex-M0+ cycles; both ends caught by breakpoints), and the
// stack it takes below the caller's SP. For the stack, the free RAM under SP is filled with a
// pattern at the call and searched for the lowest byte changed at the return; the program runs
// twice, with two patterns, so that no byte written can match the fill in both. Every result is
// checked against the host's strtod.
//
// Usage: strtod_bench [strtod_bench_inputs.elf]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "elf_image.h"
#include "machine.h"

#ifndef MULCON_IMAGE_PATH
#error "MULCON_IMAGE_PATH must name the firmware image"
#endif

namespace {

using mulcon::sim::CoreRegister;
using mulcon::sim::ElfImage;
using mulcon::sim::Machine;
using mulcon::sim::Stop;
using mulcon::sim::StopKind;

constexpr uint64_t kCycleLimit = 100'000'000;
constexpr size_t kMaxText = 4096;

struct Conversion {
    std::string text;
    uint64_t cycles;
    uint32_t stack; // bytes below the SP of the call
    uint64_t bits;
};

std::string textAt(const Machine& machine, uint32_t address)
{
    std::vector<uint8_t> bytes(kMaxText);
    bytes.resize(machine.readMemory(address, bytes));
    const auto nul = std::find(bytes.begin(), bytes.end(), 0);
    if (nul == bytes.end()) {
        throw std::runtime_error("no NUL-terminated text at the argument of zmt_strtod");
    }
    return std::string(bytes.begin(), nul);
}

void fill(Machine& machine, uint32_t from, uint32_t to, uint8_t pattern)
{
    const std::vector<uint8_t> bytes(to - from, pattern);
    if (!machine.writeMemory(from, bytes)) {
        throw std::runtime_error("the free RAM under the stack cannot be filled");
    }
}

// The lowest address in [from, to) that no longer holds the pattern, or `to`.
uint32_t lowestChanged(const Machine& machine, uint32_t from, uint32_t to, uint8_t pattern)
{
    std::vector<uint8_t> bytes(to - from);
    machine.readMemory(from, bytes);
    const auto changed = std::find_if(bytes.begin(), bytes.end(), [pattern](uint8_t b) { return b != pattern; });
    return from + static_cast<uint32_t>(changed - bytes.begin());
}

void expectBreakpoint(const Stop& stop, uint32_t pc)
{
    if (stop.kind != StopKind::Breakpoint || stop.pc != pc) {
        throw std::runtime_error("the run stopped elsewhere: " + stop.reason);
    }
}

// One call: the machine stands at the entry of zmt_strtod; runs it to its return.
Conversion convert(Machine& machine, uint32_t freeRam, uint8_t pattern)
{
    Conversion c{};
    c.text = textAt(machine, machine.readRegister(CoreRegister::R0));
    const uint32_t sp = machine.readRegister(CoreRegister::Sp);
    const uint32_t back = machine.readRegister(CoreRegister::Lr) & ~1u;
    fill(machine, freeRam, sp, pattern);
    const uint64_t start = machine.cycles();
    machine.addBreakpoint(back);
    expectBreakpoint(machine.run(), back);
    machine.removeBreakpoint(back);
    c.cycles = machine.cycles() - start;
    c.stack = sp - lowestChanged(machine, freeRam, sp, pattern);
    const uint64_t high = machine.readRegister(CoreRegister::R1); // a double is returned in r0 (low) and r1
    c.bits = high << 32 | machine.readRegister(CoreRegister::R0);
    return c;
}

std::vector<Conversion> measure(const std::string& path, uint8_t pattern)
{
    Machine machine(ElfImage::load(path));
    machine.setCycleLimit(kCycleLimit);
    const mulcon::sim::Symbol* entry = machine.image().find("zmt_strtod");
    const auto freeRam = machine.image().layoutSymbol("end");
    if (entry == nullptr || !freeRam) {
        throw std::runtime_error(path + " has no zmt_strtod or no layout symbol end");
    }
    machine.addBreakpoint(entry->address);
    std::vector<Conversion> conversions;
    for (;;) {
        const Stop stop = machine.run();
        if (stop.kind == StopKind::Halt && stop.reason.find("(_exit)") != std::string::npos) {
            return conversions;
        }
        expectBreakpoint(stop, entry->address);
        conversions.push_back(convert(machine, *freeRam, pattern));
    }
}

uint64_t hostBits(const std::string& text)
{
    const double value = std::strtod(text.c_str(), nullptr);
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string shown(const std::string& text)
{
    return text.size() <= 32 ? text : text.substr(0, 28) + "...";
}

void print(const std::vector<Conversion>& conversions)
{
    std::printf("%-32s %6s %8s %6s  %s\n", "input", "chars", "cycles", "stack", "result");
    const Conversion* deepest = &conversions.front();
    for (const Conversion& c : conversions) {
        const uint64_t expected = hostBits(c.text);
        std::printf("%-32s %6zu %8llu %6u  0x%016llX %s\n", shown(c.text).c_str(), c.text.size(),
                    static_cast<unsigned long long>(c.cycles), c.stack, static_cast<unsigned long long>(c.bits),
                    c.bits == expected ? "as on the host" : "DIFFERS from the host");
        deepest = c.stack > deepest->stack ? &c : deepest;
    }
    std::printf(
        "cycles: zmt_strtod's instructions in Cortex-M0+ cycles, its return included (48 cycles are 1 us at 48 MHz)\n");
    std::printf("maximum stack depth of a conversion: %u bytes below the caller's SP (%s)\n", deepest->stack,
                shown(deepest->text).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path =
        argc > 1 ? argv[1]
                 : (std::filesystem::path(MULCON_IMAGE_PATH).parent_path() / "strtod_bench_inputs.elf").string();
    try {
        std::vector<Conversion> conversions = measure(path, 0xA5);
        const std::vector<Conversion> again = measure(path, 0x5A);
        if (conversions.empty() || again.size() != conversions.size()) {
            throw std::runtime_error("the two runs made different numbers of conversions");
        }
        for (size_t i = 0; i < conversions.size(); ++i) {
            if (again[i].cycles != conversions[i].cycles || again[i].bits != conversions[i].bits) {
                throw std::runtime_error("the two runs differ in conversion " + std::to_string(i));
            }
            conversions[i].stack = std::max(conversions[i].stack, again[i].stack);
        }
        print(conversions);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "strtod_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
