// mulcon-memory IMAGE.elf [TABLE_FILE]: the image's memory use as the build prints it after the link.
// Flash by section with the percent of the 32 KB used and free; RAM by section as the linker places
// it beside what a short calculator session in the simulator really reaches: the stack's measured
// depth in place of the linker's reservation, so the RAM percent shown is the true high-water.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "elf_image.h"
#include "run.h"

namespace {

using mulcon::sim::ElfImage;

constexpr uint32_t kFlashSize = ElfImage::kFlashEnd - ElfImage::kFlashBase;
constexpr uint32_t kRamSize = ElfImage::kRamEnd - ElfImage::kRamBase;
// Short, but through the scanner, the float product and the printer, with signs and exponents.
constexpr const char* kSession = "2\n4\n-1.25e-3\n123456.789\n3.4e38\n0.000001\n";

struct Section {
    std::string name;
    uint32_t address;
    uint32_t size;
    bool loaded; // it has bytes in the file: a RAM section with them is copied from flash
};

std::vector<Section> allocatedSections(const std::string& path)
{
    elf_version(EV_CURRENT);
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        throw std::runtime_error(path + ": cannot open");
    }
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    size_t names = 0;
    std::vector<Section> sections;
    if (elf != nullptr && elf_getshdrstrndx(elf, &names) == 0) {
        for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
            GElf_Shdr header;
            if (gelf_getshdr(scn, &header) != nullptr && (header.sh_flags & SHF_ALLOC) != 0 && header.sh_size > 0) {
                sections.push_back(Section{elf_strptr(elf, names, header.sh_name),
                                           static_cast<uint32_t>(header.sh_addr), static_cast<uint32_t>(header.sh_size),
                                           header.sh_type != SHT_NOBITS});
            }
        }
    }
    if (elf != nullptr) {
        elf_end(elf);
    }
    close(fd);
    return sections;
}

bool inRam(const Section& s)
{
    return s.address >= ElfImage::kRamBase && s.address < ElfImage::kRamEnd;
}

std::string row(const std::string& what, uint32_t bytes, uint32_t of)
{
    char text[96];
    std::snprintf(text, sizeof text, "  %-26s %6u B %6.1f %%\n", what.c_str(), bytes, 100.0 * bytes / of);
    return text;
}

std::string table(const std::string& path)
{
    const ElfImage image = ElfImage::load(path);
    const std::vector<Section> sections = allocatedSections(path);
    std::ostringstream out;
    out << "memory of " << path << "\n";

    out << "flash (" << kFlashSize << " B)\n";
    uint32_t flash = 0;
    for (const Section& s : sections) {
        if (!inRam(s) || s.loaded) {
            out << row(inRam(s) ? s.name + " (initial values)" : s.name, s.size, kFlashSize);
            flash += s.size;
        }
    }
    out << row("used", flash, kFlashSize) << row("free", kFlashSize - flash, kFlashSize);

    mulcon::sim::RunOptions options;
    options.maxCycles = 2'000'000'000;
    const mulcon::sim::RunResult run = mulcon::sim::run(path, kSession, options);
    const uint32_t top = run.stats.initialSp;
    const uint32_t stack = top - run.stats.stackLowWater.value_or(top);

    out << "RAM (" << kRamSize << " B)        linker            measured in a short calculator session";
    if (run.exit != mulcon::sim::StopKind::EndOfInput) {
        out << " (" << run.reason << ")"; // cut short: the figure may be too low
    }
    out << "\n";
    uint32_t linked = 0;
    uint32_t measured = 0;
    for (const Section& s : sections) {
        if (!inRam(s)) {
            continue;
        }
        const bool isStack = s.name == ".stack";
        char text[128];
        if (isStack) {
            std::snprintf(text, sizeof text, "  %-26s %6u B (reserved)  %6u B deepest stack\n", s.name.c_str(), s.size,
                          stack);
        } else {
            std::snprintf(text, sizeof text, "  %-26s %6u B\n", s.name.c_str(), s.size);
        }
        out << text;
        linked += s.size;
        measured += isStack ? stack : s.size;
    }
    char text[160];
    std::snprintf(text, sizeof text, "  %-26s %6u B %6.1f %%    %6u B %6.1f %% high-water\n", "in use", linked,
                  100.0 * linked / kRamSize, measured, 100.0 * measured / kRamSize);
    out << text;
    std::snprintf(text, sizeof text, "  %-26s %6u B %6.1f %%    %6u B %6.1f %%\n", "free", kRamSize - linked,
                  100.0 * (kRamSize - linked) / kRamSize, kRamSize - measured,
                  100.0 * (kRamSize - measured) / kRamSize);
    out << text;
    return out.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: mulcon-memory IMAGE.elf [TABLE_FILE]" << std::endl;
        return 1;
    }
    try {
        const std::string text = table(argv[1]);
        std::cout << text;
        if (argc == 3) {
            std::ofstream(argv[2]) << text;
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "mulcon-memory: " << error.what() << std::endl;
        return 1;
    }
}
