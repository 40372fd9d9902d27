// A QT21H6 program as an ELF file gives it: the bytes to place in flash and RAM, and the symbols
// that name addresses in reports. Anything that is not a regular file holding a 32-bit little-endian
// ARM executable whose loadable segments lie in the flash or the RAM, each with no more bytes in the
// file than in memory and none overlapping another's, is refused with a one-line reason that names
// the segment and its bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device_description.h"

namespace mulcon::sim {

struct ImageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Segment {
    uint32_t address; // where the bytes are placed (the load address)
    std::vector<uint8_t> bytes;
};

struct Symbol {
    std::string name;    // as the ELF file spells it
    std::string display; // demangled, for reports
    uint32_t address;    // without the Thumb bit
    uint32_t size;
    bool function;
};

class ElfImage {
  public:
    static constexpr uint32_t kFlashBase = model::memory::FLASH.base;
    static constexpr uint32_t kFlashEnd = model::memory::FLASH.end();
    static constexpr uint32_t kRamBase = model::memory::SRAM.base;
    static constexpr uint32_t kRamEnd = model::memory::SRAM.end();

    // Throws ImageError, its text starting with the path.
    static ElfImage load(const std::string& path);

    const std::string& path() const { return path_; }
    const std::vector<Segment>& segments() const { return segments_; }

    // The symbol whose range holds `address` (functions first), or null.
    const Symbol* symbolAt(uint32_t address) const;
    const Symbol* find(const std::string& name) const;
    // A symbol of the memory layout the linker script defines (__StackTop, __DATA_ROM, end, ...).
    std::optional<uint32_t> layoutSymbol(const std::string& name) const;
    // "0x000004A8 (DefaultISR)", or just the address when no symbol holds it.
    std::string describe(uint32_t address) const;

    // The lowest RAM address above everything the image places in RAM (its data, zeroed data, heap
    // and stack reservation): where free RAM begins.
    uint32_t ramInUseEnd() const { return ramInUseEnd_; }

  private:
    std::string path_;
    std::vector<Segment> segments_;
    std::vector<Symbol> symbols_;
    std::map<std::string, uint32_t> layoutSymbols_;
    uint32_t ramInUseEnd_ = kRamBase;
};

} // namespace mulcon::sim
