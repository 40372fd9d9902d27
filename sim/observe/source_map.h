// Where an address of the image lies in its sources: the functions of the symbol table, the code
// the compiler inlined (DWARF inlined-subroutine scopes) and the DWARF line table, read with libdw.
// Functions go by their source names: a clone the optimiser made (foo.constprop.0, foo.isra.0,
// foo.part.0, foo.cold) is foo's code, and code inlined into another function is the inlined
// function's. Tests build one from plain tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mulcon::observe {

inline constexpr uint32_t kNoFile = UINT32_MAX;
inline constexpr uint32_t kNoScope = UINT32_MAX;

// A function of the sources.
struct Function {
    std::string name;        // as the ELF file spells it (mangled for C++), without clone suffixes
    std::string display;     // demangled
    uint32_t file = kNoFile; // where the debug information declares it, else its entry's line
    uint32_t line = 0;
};

// A symbol of the image: a function's body or a clone of it.
struct Symbol {
    std::string name; // as the symbol table spells it
    uint32_t address; // without the Thumb bit
    uint32_t size;
    uint32_t file = kNoFile; // declared at, when the debug information says
    uint32_t line = 0;
};

// One copy of a function's code in the image.
struct Body {
    uint32_t address;
    uint32_t size;
    uint32_t function; // into functions()
    bool whole;        // entered as the function: no piece split off it (.part, .cold)
};

// A function the compiler inlined: its code lies in `ranges`, within the scope `parent` (another
// inlined function's, or kNoScope: the body's own), called from line `callLine` of `callFile`.
struct InlinedCode {
    std::string name; // the inlined function's, as Symbol::name
    uint32_t file = kNoFile;
    uint32_t line = 0;
    uint32_t parent = kNoScope; // an index into the same list
    uint32_t callFile = kNoFile;
    uint32_t callLine = 0;
    uint32_t entry = 0; // where a call of it starts: the entry the compiler names, inside the ranges
    std::vector<std::pair<uint32_t, uint32_t>> ranges; // [begin, end)
};

// One inlined copy of a function, as the map keeps it: its function, the scope around it, where it
// was called from and its entry.
struct InlineScope {
    uint32_t function;
    uint32_t parent; // kNoScope: directly in a body
    uint32_t callFile;
    uint32_t callLine;
    uint32_t entry;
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

// `name` without the suffixes GCC gives the clones it makes ("_doprint.constprop.0" is "_doprint").
std::string sourceName(const std::string& name);

class SourceMap {
  public:
    // Throws std::runtime_error, its text starting with the path, for a file libdw cannot read.
    static SourceMap load(const std::string& elfPath);
    SourceMap(std::vector<std::string> files, std::vector<LineRow> rows, std::vector<Symbol> symbols,
              const std::vector<InlinedCode>& inlined = {});

    const std::vector<std::string>& files() const { return files_; }
    // Sorted by address.
    const std::vector<LineRow>& rows() const { return rows_; }
    const std::vector<Function>& functions() const { return functions_; }
    // Sorted by address.
    const std::vector<Body>& bodies() const { return bodies_; }
    const std::vector<InlineScope>& scopes() const { return scopes_; }

    // The index into bodies() of the body holding `address`, or none.
    std::optional<size_t> bodyAt(uint32_t address) const;
    // The innermost inlined scope holding `address`, or kNoScope.
    uint32_t scopeAt(uint32_t address) const;
    // The function the code at `address` belongs to (the innermost inlined one), or none.
    std::optional<uint32_t> functionAt(uint32_t address) const;
    std::optional<SourceLine> lineAt(uint32_t address) const;

  private:
    uint32_t functionFor(const std::string& name, uint32_t file, uint32_t line);
    void addScopes(const std::vector<InlinedCode>& inlined);

    struct ScopeSpan {
        uint32_t begin;
        uint32_t end;
        uint32_t scope;
    };

    std::vector<std::string> files_;
    std::vector<LineRow> rows_;
    std::vector<Function> functions_;
    std::vector<Body> bodies_;
    std::vector<InlineScope> scopes_;
    std::vector<ScopeSpan> spans_; // sorted, disjoint: each address's innermost scope
};

} // namespace mulcon::observe
