// Where an address of the image lies in its sources: the functions of the symbol table and the
// DWARF line table, read with libdw. Tests build one from plain tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mulcon::observe {

inline constexpr uint32_t kNoFile = UINT32_MAX;

struct Function {
    std::string name;    // as the ELF file spells it (mangled for C++)
    std::string display; // demangled
    uint32_t address;    // without the Thumb bit
    uint32_t size;
    uint32_t file = kNoFile; // where the debug information declares it, else its entry's line
    uint32_t line = 0;
};

// One row of the line table: from `address` up to the next row's address the code is `line` of
// `file`; an end row closes a sequence.
struct LineRow {
    uint32_t address;
    uint32_t file;
    uint32_t line;
    bool end = false;
};

struct SourceLine {
    uint32_t file;
    uint32_t line;
};

class SourceMap {
  public:
    // Throws std::runtime_error, its text starting with the path, for a file libdw cannot read.
    static SourceMap load(const std::string& elfPath);
    SourceMap(std::vector<std::string> files, std::vector<LineRow> rows, std::vector<Function> functions);

    const std::vector<std::string>& files() const { return files_; }
    // Sorted by address.
    const std::vector<LineRow>& rows() const { return rows_; }
    const std::vector<Function>& functions() const { return functions_; }

    // The index into functions() of the function holding `address`, or none.
    std::optional<size_t> functionAt(uint32_t address) const;
    std::optional<SourceLine> lineAt(uint32_t address) const;

  private:
    std::vector<std::string> files_;
    std::vector<LineRow> rows_;
    std::vector<Function> functions_;
};

} // namespace mulcon::observe
