// Figures of the real calculator image in the simulator: flash and RAM by section, flash by module and
// by library routine, the build's static stack bound beside the stack low-water and heap high-water
// of a stress run, cycles per dialogue pass, the latency from a line's end to its echo, and how busy
// the transmitter is while a result line goes out.
//
// Usage: calculator_bench [IMAGE.elf]
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/common/hostile_lines.h"
#include "elf_image.h"
#include "flash_table.h"
#include "lpuart.h"
#include "machine.h"
#include "script_port.h"

#ifndef MULCON_IMAGE_PATH
#error "MULCON_IMAGE_PATH must name the firmware image"
#endif

namespace {

using mulcon::sim::ElfImage;
using mulcon::sim::Machine;
using mulcon::sim::ScriptPort;

uint32_t symbol(const ElfImage& image, const char* name)
{
    const auto value = image.layoutSymbol(name);
    if (!value) {
        throw std::runtime_error(std::string("the image has no layout symbol ") + name);
    }
    return *value;
}

void printLayout(const ElfImage& image)
{
    const uint32_t text = symbol(image, "__etext") - 0x410u;
    const uint32_t data = symbol(image, "__DATA_END") - symbol(image, "__DATA_ROM");
    const uint32_t bss = symbol(image, "__END_BSS") - symbol(image, "__START_BSS");
    const uint32_t vectorRam = symbol(image, "__RAM_VECTOR_TABLE_SIZE_BYTES");
    const uint32_t flashEnd = symbol(image, "__DATA_END");
    std::printf("flash: vectors 192, flash configuration 16, code and constants %u, .data image %u\n", text, data);
    std::printf("flash: %u bytes used, image ends at 0x%04X (%.1f KB of 32 KB)\n", 192 + 16 + text + data, flashEnd,
                flashEnd / 1024.0);
    std::printf("RAM:   vector table %u, .data %u, .bss %u: %u static bytes\n", vectorRam, data, bss,
                vectorRam + data + bss);
}

// The content bytes: vectors, flash configuration, then code, constants and the .data image.
void printFlashTable(const std::string& path, const ElfImage& image)
{
    flash_table::print(path, MULCON_FIRMWARE_SOURCE_DIR,
                       {{0u, 192u}, {0x400u, 0x410u}, {0x410u, symbol(image, "__DATA_END")}});
}

struct Frame {
    bool transmit;
    uint64_t start;
    uint64_t end;
};

// Runs the image with `input`, recording every character on both lines.
struct Recorded {
    std::string output;
    std::vector<Frame> tx, rx;
    mulcon::sim::MachineStats stats;
    uint32_t heapBreak = 0; // 0: the heap hook is not linked, the break never moves
};

Recorded record(const std::string& path, const std::string& input, uint64_t maxCycles)
{
    Machine machine(ElfImage::load(path));
    ScriptPort port(input);
    machine.setSerialPort(&port);
    machine.setCycleLimit(maxCycles);
    Recorded r;
    machine.device().lpuart0().setLineObserver([&r](const mulcon::model::LineFrame& f) {
        const auto end = f.start + static_cast<uint64_t>(f.bitCycles * f.format.bits() + 0.5);
        (f.transmit ? r.tx : r.rx).push_back(Frame{f.transmit, f.start, end});
    });
    const auto stop = machine.run();
    if (stop.kind != mulcon::sim::StopKind::EndOfInput) {
        std::fprintf(stderr, "calculator_bench: the run ended early: %s\n", stop.reason.c_str());
    }
    r.output = port.output();
    r.stats = machine.stats();
    // _sbrk's break, when the allocator is linked at all.
    const auto* heapEnd = machine.image().find("heap_end");
    if (heapEnd != nullptr) {
        uint8_t bytes[4] = {};
        machine.readMemory(heapEnd->address, bytes);
        r.heapBreak = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    }
    return r;
}

// The build's stack check writes IMAGE.stack beside the image: the bound, then its paths.
void printStackBound(const std::string& path, uint32_t measured, uint32_t free)
{
    std::ifstream report(path.substr(0, path.rfind('.')) + ".stack");
    std::string key;
    uint32_t bound = 0;
    if (!(report >> key >> bound) || key != "bound") {
        std::printf("stack: no static bound beside the image\n");
        return;
    }
    std::printf(
        "stack: static bound %u bytes, measured high-water %u bytes (%.0f %% of the bound), %u bytes free for it\n",
        bound, measured, 100.0 * measured / bound, free);
    std::string line;
    std::getline(report, line);
    while (std::getline(report, line)) {
        std::printf("  %s\n", line.c_str());
    }
}

void printStress(const std::string& path, const ElfImage& image)
{
    const Recorded r = record(path, hostileLines(3000) + "2\n4\n", 20'000'000'000);
    const uint32_t top = symbol(image, "__StackTop");
    const uint32_t low = r.stats.stackLowWater.value_or(top);
    const uint32_t staticRam =
        symbol(image, "__RAM_VECTOR_TABLE_SIZE_BYTES") + symbol(image, "__END_BSS") - symbol(image, "__DATA_RAM");
    const uint32_t heapBase = symbol(image, "end");
    const uint32_t heapUsed = r.heapBreak > heapBase ? r.heapBreak - heapBase : 0;
    std::printf("stress run (3000 random lines): stack low-water %u bytes, heap high-water %u bytes%s\n", top - low,
                heapUsed, image.find("_sbrk") == nullptr ? " (no allocator linked)" : "");
    std::printf("RAM high-water: %u static + %u stack + %u heap = %u of 2048 bytes\n", staticRam, top - low, heapUsed,
                staticRam + (top - low) + heapUsed);
    printStackBound(path, top - low, top - symbol(image, "__HeapLimit"));
}

void printPasses(const std::string& path)
{
    constexpr int kPasses = 20;
    std::string input;
    for (int i = 0; i < kPasses; ++i) {
        input += "12.5\n-3.25\n";
    }
    const Recorded one = record(path, "12.5\n-3.25\n", 2'000'000'000);
    const Recorded many = record(path, input, 4'000'000'000);
    const double cycles = static_cast<double>(many.stats.cycles - one.stats.cycles) / (kPasses - 1);
    std::printf("dialogue pass: %.0f cycles (%.1f ms at 48 MHz), %zu bytes out\n", cycles, cycles / 48000.0,
                (many.output.size() - one.output.size()) / (kPasses - 1));

    // From the end of a line (its end-of-line character received) to the first character sent after
    // it, and to the first digit of the echoed value (the conversion and formatting in between).
    const size_t lineEnd = 4; // "12.5\n": the fifth received character
    const uint64_t received = one.rx[lineEnd].end;
    size_t firstAfter = 0;
    while (firstAfter < one.tx.size() && one.tx[firstAfter].start < received) {
        ++firstAfter;
    }
    const size_t digit = one.output.find("You entered ", firstAfter) + 12;
    std::printf("line end to first echo character: %llu cycles (%.1f us); to the echoed value: %llu cycles (%.1f us)\n",
                static_cast<unsigned long long>(one.tx[firstAfter].start - received),
                (one.tx[firstAfter].start - received) / 48.0,
                static_cast<unsigned long long>(one.tx[digit].start - received),
                (one.tx[digit].start - received) / 48.0);

    // The result line "\n... = ... " of the first pass, one frame per output byte.
    const size_t first = one.output.find("\n12.500000 * ");
    const size_t last = one.output.find(' ', one.output.find(" = ", first) + 3);
    uint64_t busy = 0;
    for (size_t i = first; i <= last; ++i) {
        busy += one.tx[i].end - one.tx[i].start;
    }
    const uint64_t span = one.tx[last].end - one.tx[first].start;
    std::printf("result line (%zu characters): transmitter busy %.1f %% of its %.2f ms\n", last - first + 1,
                100.0 * static_cast<double>(busy) / static_cast<double>(span), span / 48000.0);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : MULCON_IMAGE_PATH;
    try {
        const ElfImage image = ElfImage::load(path);
        printLayout(image);
        printFlashTable(path, image);
        printPasses(path);
        printStress(path, image);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "calculator_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
