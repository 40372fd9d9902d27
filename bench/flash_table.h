// The flash content of a firmware image by module and by library routine, read from the image's
// own debug information, symbols and link map (IMAGE.map beside IMAGE.elf).
//
// Code belongs to the module whose source declares the function it was compiled from, also where
// the link-time optimiser inlined it into another module's function; a module's header and source
// count as one module. Named constants belong to the module that declares them, the string pools
// the compiler gives a function to that function's module. What no debug information covers is the
// C library's and the compiler's run-time routines, by symbol.
#ifndef BENCH_FLASH_TABLE_H
#define BENCH_FLASH_TABLE_H

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace flash_table {

constexpr uint32_t kFlashEnd = 0x8000;

// Who owns each flash byte: an index into the owner list, or -1.
class Ownership {
  public:
    Ownership() : owner_(kFlashEnd, -1) {}

    int ownerIndex(const std::string& name, bool library)
    {
        const auto found = index_.find(name);
        if (found != index_.end()) {
            return found->second;
        }
        names_.push_back(name);
        library_.push_back(library);
        index_[name] = static_cast<int>(names_.size()) - 1;
        return static_cast<int>(names_.size()) - 1;
    }

    // Gives [start, end) to the owner, over what it had; only unowned bytes when `fillOnly`.
    void assign(uint64_t start, uint64_t end, int owner, bool fillOnly = false)
    {
        for (uint64_t a = start; a < end && a < kFlashEnd; ++a) {
            if (!fillOnly || owner_[a] < 0) {
                owner_[a] = owner;
            }
        }
    }

    int at(uint64_t address) const { return address < kFlashEnd ? owner_[address] : -1; }
    const std::string& name(int owner) const { return names_[static_cast<size_t>(owner)]; }
    bool library(int owner) const { return library_[static_cast<size_t>(owner)]; }
    size_t owners() const { return names_.size(); }

    // Bytes of each owner within [start, end), and the unowned ones.
    std::vector<uint32_t> count(uint64_t start, uint64_t end, uint32_t* unowned) const
    {
        std::vector<uint32_t> bytes(names_.size(), 0);
        *unowned = 0;
        for (uint64_t a = start; a < end && a < kFlashEnd; ++a) {
            if (owner_[a] < 0) {
                ++*unowned;
            } else {
                ++bytes[static_cast<size_t>(owner_[a])];
            }
        }
        return bytes;
    }

  private:
    std::vector<int> owner_;
    std::vector<std::string> names_;
    std::vector<bool> library_;
    std::map<std::string, int> index_;
};

// "…/zmt_lpuart_hal.h" and "…/zmt_lpuart_hal.cpp" are the module zmt_lpuart_hal.
inline std::string moduleOf(const std::string& file)
{
    const size_t slash = file.rfind('/');
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    return base.substr(0, base.rfind('.'));
}

// Walks the debug information entries under `die`: functions and the code inlined into them go to
// the module declaring them (a nested entry over its parent), variables at fixed addresses are noted.
inline void walk(Dwarf_Die* die, const std::string& sourceRoot, Ownership* own, std::map<uint64_t, int>* variables)
{
    Dwarf_Die child;
    if (dwarf_child(die, &child) != 0) {
        return;
    }
    do {
        const int tag = dwarf_tag(&child);
        const char* file = dwarf_decl_file(&child);
        const bool ours = file != nullptr && std::string(file).rfind(sourceRoot, 0) == 0;
        if (ours && (tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine)) {
            const int owner = own->ownerIndex(moduleOf(file), false);
            Dwarf_Addr base, start, end;
            for (ptrdiff_t o = 0; (o = dwarf_ranges(&child, o, &base, &start, &end)) > 0;) {
                own->assign(start, end, owner);
            }
        } else if (ours && tag == DW_TAG_variable) {
            Dwarf_Attribute location;
            Dwarf_Op* ops;
            size_t n;
            if (dwarf_attr(&child, DW_AT_location, &location) != nullptr &&
                dwarf_getlocation(&location, &ops, &n) == 0 && n == 1 && ops[0].atom == DW_OP_addr) {
                (*variables)[ops[0].number] = own->ownerIndex(moduleOf(file), false);
            }
        }
        walk(&child, sourceRoot, own, variables);
    } while (dwarf_siblingof(&child, &child) == 0);
}

struct Symbol {
    std::string name;
    uint64_t address;
    uint64_t size;
};

// Functions and objects with a size in flash; an address named twice keeps both names.
inline std::vector<Symbol> flashSymbols(Elf* elf)
{
    std::map<std::pair<uint64_t, uint64_t>, std::string> named;
    for (Elf_Scn* scn = nullptr; (scn = elf_nextscn(elf, scn)) != nullptr;) {
        GElf_Shdr sh;
        if (gelf_getshdr(scn, &sh) == nullptr || sh.sh_type != SHT_SYMTAB) {
            continue;
        }
        Elf_Data* data = elf_getdata(scn, nullptr);
        for (size_t i = 0; data != nullptr && i < sh.sh_size / sh.sh_entsize; ++i) {
            GElf_Sym sym;
            gelf_getsym(data, static_cast<int>(i), &sym);
            const int type = GELF_ST_TYPE(sym.st_info);
            const uint64_t address = type == STT_FUNC ? sym.st_value & ~uint64_t{1} : sym.st_value;
            if ((type != STT_FUNC && type != STT_OBJECT) || sym.st_size == 0 || address >= kFlashEnd) {
                continue;
            }
            std::string& name = named[{address, sym.st_size}];
            const char* text = elf_strptr(elf, sh.sh_link, sym.st_name);
            name += (name.empty() ? "" : "/") + std::string(text != nullptr ? text : "?");
        }
    }
    std::vector<Symbol> symbols;
    for (const auto& [range, name] : named) {
        symbols.push_back(Symbol{name, range.first, range.second});
    }
    return symbols;
}

// One input section placed by the link map.
struct Placed {
    std::string section;
    uint64_t address;
    uint64_t size;
    std::string file;
};

// The input sections of the link map's memory map (a long section name stands alone on its line).
inline std::vector<Placed> placedSections(const std::string& mapPath)
{
    std::ifstream map(mapPath);
    std::vector<Placed> placed;
    std::string line, pending;
    bool inMemoryMap = false;
    while (std::getline(map, line)) {
        if (!inMemoryMap) {
            inMemoryMap = line.rfind("Linker script and memory map", 0) == 0;
            continue;
        }
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) {
            words.push_back(w);
        }
        std::string section;
        if (line.rfind(" .", 0) == 0 && !words.empty()) {
            section = words.front();
            words.erase(words.begin());
            if (words.empty()) {
                pending = section;
                continue;
            }
        } else if (line.rfind("  ", 0) == 0 && !pending.empty()) {
            section = pending;
        }
        pending.clear();
        const bool loaded = section.rfind(".debug", 0) != 0 && section.rfind(".comment", 0) != 0 &&
                            section.rfind(".ARM.attributes", 0) != 0;
        if (loaded && words.size() >= 3 && words[0].rfind("0x", 0) == 0 && words[1].rfind("0x", 0) == 0) {
            placed.push_back(
                Placed{section, std::stoull(words[0], nullptr, 16), std::stoull(words[1], nullptr, 16), words[2]});
        }
    }
    return placed;
}

// "CMakeFiles/…/print_scan.cpp.obj" is the module print_scan; a library member or the optimiser's
// output is none.
inline std::string objectModule(const std::string& file)
{
    const std::string suffix = ".cpp.obj";
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return {};
    }
    return moduleOf(file.substr(0, file.size() - 4));
}

// Prints the content of the image, the bytes of `ranges` ([start, end) each): each module, then
// each library routine.
inline void print(const std::string& imagePath, const std::string& sourceRoot,
                  const std::vector<std::pair<uint32_t, uint32_t>>& ranges)
{
    const int fd = ::open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
    Dwarf* dw = fd < 0 ? nullptr : dwarf_begin(fd, DWARF_C_READ);
    if (dw == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error(imagePath + ": no debug information to attribute the flash by module");
    }
    Ownership own;
    std::map<uint64_t, int> variables;
    Dwarf_CU* cu = nullptr;
    Dwarf_Die cudie;
    Dwarf_Half version;
    uint8_t unitType;
    while (dwarf_get_units(dw, cu, &cu, &version, &unitType, &cudie, nullptr) == 0) {
        walk(&cudie, sourceRoot, &own, &variables);
    }
    const std::vector<Symbol> symbols = flashSymbols(dwarf_getelf(dw));
    // Sections of a module's own object, where the link took them whole (named constants too).
    const std::string mapPath = imagePath.substr(0, imagePath.rfind('.')) + ".map";
    const std::vector<Placed> placed = placedSections(mapPath);
    for (const Placed& p : placed) {
        const std::string module = objectModule(p.file);
        if (!module.empty()) {
            own.assign(p.address, p.address + p.size, own.ownerIndex(module, false), true);
        }
    }
    for (const Symbol& s : symbols) {
        if (s.name.rfind("CSWTCH.", 0) == 0) {
            continue; // the compiler's table of a switch statement, of no function it names
        }
        const auto variable = variables.find(s.address);
        const int owner = variable != variables.end() ? variable->second : own.ownerIndex(s.name, true);
        own.assign(s.address, s.address + s.size, owner, true);
    }
    // The string pools the optimiser gives a function: ".rodata.<function>.str1.1".
    for (const Placed& p : placed) {
        const size_t str = p.section.rfind(".str");
        if (p.section.rfind(".rodata.", 0) != 0 || str == std::string::npos || str <= 8) {
            continue;
        }
        const std::string function = p.section.substr(8, str - 8);
        for (const Symbol& s : symbols) {
            if (s.name == function || s.name.rfind(function + "/", 0) == 0) {
                own.assign(p.address, p.address + p.size, own.at(s.address), true);
                break;
            }
        }
    }
    dwarf_end(dw);
    ::close(fd);

    uint32_t unowned = 0;
    std::vector<uint32_t> bytes(own.owners(), 0);
    for (const auto& [start, end] : ranges) {
        uint32_t none = 0;
        const std::vector<uint32_t> in = own.count(start, end, &none);
        for (size_t i = 0; i < in.size(); ++i) {
            bytes[i] += in[i];
        }
        unowned += none;
    }
    std::vector<std::pair<uint32_t, size_t>> order;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0) {
            order.emplace_back(bytes[i], i);
        }
    }
    std::sort(order.rbegin(), order.rend());
    for (const bool library : {false, true}) {
        uint32_t total = 0;
        for (const auto& [n, i] : order) {
            total += own.library(static_cast<int>(i)) == library ? n : 0;
        }
        std::printf("flash %s: %u bytes\n", library ? "by library routine" : "by module", total);
        for (const auto& [n, i] : order) {
            if (own.library(static_cast<int>(i)) == library) {
                std::printf("  %6u  %s\n", n, own.name(static_cast<int>(i)).c_str());
            }
        }
    }
    std::printf("flash unnamed: %u bytes (alignment, switch tables)\n", unowned);
}

} // namespace flash_table

#endif // BENCH_FLASH_TABLE_H
