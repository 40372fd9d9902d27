#include "source_map.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace mulcon::observe {
namespace {

std::string demangle(const char* name)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// Relative names are the compilation directory's; one name per file however the compiler spelled
// its path (".../cmake/../firmware/...").
std::string normalName(const char* compDir, const char* file)
{
    return (std::filesystem::path(compDir != nullptr ? compDir : "") / file).lexically_normal().string();
}

uint32_t fileIndex(const std::string& name, std::vector<std::string>& files, std::map<std::string, uint32_t>& index)
{
    const auto [it, added] = index.emplace(name, static_cast<uint32_t>(files.size()));
    if (added) {
        files.push_back(name);
    }
    return it->second;
}

// A DIE's name as the symbol table would spell it: its linkage name, else its plain one.
const char* linkageName(Dwarf_Die* die)
{
    Dwarf_Attribute attribute;
    const char* name = dwarf_formstring(dwarf_attr_integrate(die, DW_AT_linkage_name, &attribute));
    return name != nullptr ? name : dwarf_diename(die);
}

std::optional<uint64_t> number(Dwarf_Die* die, unsigned int name)
{
    Dwarf_Attribute attribute;
    Dwarf_Word value = 0;
    if (dwarf_formudata(dwarf_attr(die, name, &attribute), &value) != 0) {
        return std::nullopt;
    }
    return value;
}

// What the walk through one compilation unit's DIEs needs.
struct Unit {
    const char* compDir;
    Dwarf_Files* sources;
    Dwarf_Addr bias;
    std::vector<std::string>& files;
    std::map<std::string, uint32_t>& index;
    std::vector<InlinedCode>& out;
};

struct DwflCloser {
    void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};

class Reader {
  public:
    explicit Reader(const std::string& path) : path_(path)
    {
        static const Dwfl_Callbacks callbacks = {
            .find_elf = dwfl_build_id_find_elf,
            .find_debuginfo = dwfl_standard_find_debuginfo,
            .section_address = dwfl_offline_section_address,
            .debuginfo_path = nullptr,
        };
        dwfl_.reset(dwfl_begin(&callbacks));
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            throw std::runtime_error(path + ": cannot open");
        }
        // libdw owns the descriptor from here on.
        module_ = dwfl_.get() != nullptr ? dwfl_report_offline(dwfl_.get(), "image", path.c_str(), fd) : nullptr;
        if (module_ == nullptr) {
            throw std::runtime_error(path + ": not an ELF file libdw can read (" + dwfl_errmsg(-1) + ")");
        }
        dwfl_report_end(dwfl_.get(), nullptr, nullptr);
    }

    std::vector<Symbol> symbols() const
    {
        std::vector<Symbol> out;
        const int count = dwfl_module_getsymtab(module_);
        for (int i = 1; i < count; ++i) {
            GElf_Sym sym;
            GElf_Addr value = 0;
            const char* name = dwfl_module_getsym_info(module_, i, &sym, &value, nullptr, nullptr, nullptr);
            if (name != nullptr && GELF_ST_TYPE(sym.st_info) == STT_FUNC && sym.st_size > 0) {
                out.push_back(Symbol{name, static_cast<uint32_t>(value) & ~1u, static_cast<uint32_t>(sym.st_size)});
            }
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
        // Aliases (one body, two names) keep the first the symbol table names (zmt_strtod, not strtod).
        out.erase(std::unique(out.begin(), out.end(),
                              [](const Symbol& a, const Symbol& b) { return a.address == b.address; }),
                  out.end());
        return out;
    }

    // Every inlined-subroutine scope of the debug information, enclosing ones before those inside.
    std::vector<InlinedCode> inlined(std::vector<std::string>& files, std::map<std::string, uint32_t>& index) const
    {
        std::vector<InlinedCode> out;
        Dwarf_Addr bias = 0;
        for (Dwarf_Die* cu = dwfl_module_nextcu(module_, nullptr, &bias); cu != nullptr;
             cu = dwfl_module_nextcu(module_, cu, &bias)) {
            Dwarf_Attribute attribute;
            Unit unit{dwarf_formstring(dwarf_attr(cu, DW_AT_comp_dir, &attribute)), nullptr, bias, files, index, out};
            size_t count = 0;
            if (dwarf_getsrcfiles(cu, &unit.sources, &count) != 0) {
                unit.sources = nullptr;
            }
            Dwarf_Die child;
            if (dwarf_child(cu, &child) == 0) {
                walk(child, kNoScope, unit);
            }
        }
        return out;
    }

    // The file and line the debug information declares the function at `address` in (what gcov
    // names a function by, so the tiers' tracefiles agree), or none.
    std::optional<std::pair<std::string, int>> declaration(uint32_t address) const
    {
        Dwarf_Addr bias = 0;
        Dwarf_Die* cu = dwfl_module_addrdie(module_, address, &bias);
        if (cu == nullptr) {
            return std::nullopt;
        }
        struct Search {
            Dwarf_Addr address;
            Dwarf_Die* cu;
            std::optional<std::pair<std::string, int>> found;
        } search{address - bias, cu, std::nullopt};
        dwarf_getfuncs(
            cu,
            [](Dwarf_Die* function, void* arg) {
                auto* s = static_cast<Search*>(arg);
                Dwarf_Addr low = 0;
                int line = 0;
                const char* file = dwarf_decl_file(function);
                if (dwarf_lowpc(function, &low) != 0 || low != s->address || file == nullptr ||
                    dwarf_decl_line(function, &line) != 0) {
                    return static_cast<int>(DWARF_CB_OK);
                }
                Dwarf_Attribute attribute;
                s->found.emplace(normalName(dwarf_formstring(dwarf_attr(s->cu, DW_AT_comp_dir, &attribute)), file),
                                 line);
                return static_cast<int>(DWARF_CB_ABORT);
            },
            &search, 0);
        return search.found;
    }

    void lines(std::vector<std::string>& files, std::vector<LineRow>& rows,
               std::map<std::string, uint32_t>& index) const
    {
        Dwarf_Addr bias = 0;
        for (Dwarf_Die* cu = dwfl_module_nextcu(module_, nullptr, &bias); cu != nullptr;
             cu = dwfl_module_nextcu(module_, cu, &bias)) {
            Dwarf_Lines* table = nullptr;
            size_t count = 0;
            if (dwarf_getsrclines(cu, &table, &count) != 0) {
                continue;
            }
            Dwarf_Attribute attribute;
            const char* compDir = dwarf_formstring(dwarf_attr(cu, DW_AT_comp_dir, &attribute));
            for (size_t i = 0; i < count; ++i) {
                Dwarf_Line* line = dwarf_onesrcline(table, i);
                Dwarf_Addr address = 0;
                int number = 0;
                bool end = false;
                const char* file = dwarf_linesrc(line, nullptr, nullptr);
                if (line == nullptr || file == nullptr || dwarf_lineaddr(line, &address) != 0 ||
                    dwarf_lineno(line, &number) != 0 || dwarf_lineendsequence(line, &end) != 0) {
                    continue;
                }
                const uint32_t id = fileIndex(normalName(compDir, file), files, index);

                rows.push_back(LineRow{static_cast<uint32_t>(address + bias), id, static_cast<uint32_t>(number), end});
            }
        }
    }

  private:
    static void walk(Dwarf_Die die, uint32_t scope, Unit& unit)
    {
        do {
            uint32_t inner = scope;
            if (dwarf_tag(&die) == DW_TAG_inlined_subroutine) {
                inner = static_cast<uint32_t>(unit.out.size());
                unit.out.push_back(inlinedCode(&die, scope, unit));
            }
            Dwarf_Die child;
            if (dwarf_haschildren(&die) && dwarf_child(&die, &child) == 0) {
                walk(child, inner, unit);
            }
        } while (dwarf_siblingof(&die, &die) == 0);
    }

    static InlinedCode inlinedCode(Dwarf_Die* die, uint32_t parent, Unit& unit)
    {
        InlinedCode code;
        const char* name = linkageName(die);
        code.name = name != nullptr ? name : "(inlined)";
        const char* declared = dwarf_decl_file(die);
        int line = 0;
        if (declared != nullptr && dwarf_decl_line(die, &line) == 0) {
            code.file = fileIndex(normalName(unit.compDir, declared), unit.files, unit.index);
            code.line = static_cast<uint32_t>(line);
        }
        code.parent = parent;
        const auto callFile = number(die, DW_AT_call_file);
        const char* caller =
            callFile && unit.sources != nullptr ? dwarf_filesrc(unit.sources, *callFile, nullptr, nullptr) : nullptr;
        if (caller != nullptr) {
            code.callFile = fileIndex(normalName(unit.compDir, caller), unit.files, unit.index);
            code.callLine = static_cast<uint32_t>(number(die, DW_AT_call_line).value_or(0));
        }
        Dwarf_Addr base = 0;
        Dwarf_Addr begin = 0;
        Dwarf_Addr end = 0;
        for (ptrdiff_t offset = 0; (offset = dwarf_ranges(die, offset, &base, &begin, &end)) > 0;) {
            if (end > begin) {
                code.ranges.emplace_back(static_cast<uint32_t>(begin + unit.bias),
                                         static_cast<uint32_t>(end + unit.bias));
            }
        }
        // The entry the compiler names may lie outside the scope's code (an empty range of its own);
        // then the code starts at its lowest address.
        Dwarf_Addr entry = 0;
        const bool named = dwarf_entrypc(die, &entry) == 0;
        const auto holds = [&](const std::pair<uint32_t, uint32_t>& r) {
            return entry + unit.bias >= r.first && entry + unit.bias < r.second;
        };
        if (named && std::any_of(code.ranges.begin(), code.ranges.end(), holds)) {
            code.entry = static_cast<uint32_t>(entry + unit.bias);
        } else if (!code.ranges.empty()) {
            code.entry = std::min_element(code.ranges.begin(), code.ranges.end())->first;
        }
        return code;
    }

    std::string path_;
    std::unique_ptr<Dwfl, DwflCloser> dwfl_;
    Dwfl_Module* module_ = nullptr;
};

} // namespace

std::string sourceName(const std::string& name)
{
    static constexpr std::string_view kClones[] = {".constprop", ".isra", ".part", ".lto_priv", ".cold", ".localalias"};
    const auto isClone = [](std::string_view tail) {
        return std::find(std::begin(kClones), std::end(kClones), tail) != std::end(kClones);
    };
    std::string_view rest(name);
    for (;;) {
        size_t dot = rest.rfind('.');
        if (dot == std::string_view::npos || dot == 0) {
            break;
        }
        // A number only follows a clone's kind (".constprop.0"); ".cold" may stand alone.
        const std::string_view tail = rest.substr(dot + 1);
        if (!tail.empty() && tail.find_first_not_of("0123456789") == std::string_view::npos) {
            const size_t kind = rest.rfind('.', dot - 1);
            if (kind == std::string_view::npos || kind == 0 || !isClone(rest.substr(kind, dot - kind))) {
                break;
            }
            dot = kind;
        } else if (!isClone(rest.substr(dot))) {
            break;
        }
        rest = rest.substr(0, dot);
    }
    return std::string(rest);
}

SourceMap SourceMap::load(const std::string& elfPath)
{
    const Reader reader(elfPath);
    std::vector<std::string> files;
    std::vector<LineRow> rows;
    std::map<std::string, uint32_t> index;
    reader.lines(files, rows, index);
    std::vector<Symbol> symbols = reader.symbols();
    for (Symbol& s : symbols) {
        if (const auto declared = reader.declaration(s.address)) {
            s.file = fileIndex(declared->first, files, index);
            s.line = static_cast<uint32_t>(declared->second);
        }
    }
    const std::vector<InlinedCode> inlined = reader.inlined(files, index);
    return SourceMap(std::move(files), std::move(rows), std::move(symbols), inlined);
}

SourceMap::SourceMap(std::vector<std::string> files, std::vector<LineRow> rows, std::vector<Symbol> symbols,
                     const std::vector<InlinedCode>& inlined)
    : files_(std::move(files)), rows_(std::move(rows))
{
    // Sequences may come in any order; at one address an end row goes before the row it meets.
    std::stable_sort(rows_.begin(), rows_.end(), [](const LineRow& a, const LineRow& b) {
        return a.address != b.address ? a.address < b.address : a.end && !b.end;
    });
    std::stable_sort(symbols.begin(), symbols.end(),
                     [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
    for (const Symbol& s : symbols) {
        const auto line = s.line == 0 ? lineAt(s.address) : std::nullopt;
        const uint32_t file = line ? line->file : s.file;
        const bool piece = s.name.find(".part.") != std::string::npos || s.name.find(".cold") != std::string::npos;
        bodies_.push_back(Body{s.address, s.size, functionFor(s.name, file, line ? line->line : s.line), !piece});
    }
    addScopes(inlined);
}

// Clones of one function, and its inlined copies, are that function: one entry per source name and
// file, or per declaration (the debug information names some inlined functions without their
// linkage name).
uint32_t SourceMap::functionFor(const std::string& name, uint32_t file, uint32_t line)
{
    const std::string source = sourceName(name);
    for (size_t i = 0; i < functions_.size(); ++i) {
        const Function& f = functions_[i];
        if (f.file == file && (f.name == source || (file != kNoFile && line != 0 && f.line == line))) {
            return static_cast<uint32_t>(i);
        }
    }
    functions_.push_back(Function{source, demangle(source.c_str()), file, line});
    return static_cast<uint32_t>(functions_.size() - 1);
}

void SourceMap::addScopes(const std::vector<InlinedCode>& inlined)
{
    // Scopes of code the linker dropped lie outside every body; those inside them too.
    std::vector<uint32_t> kept(inlined.size(), kNoScope);
    std::vector<uint32_t> depth;
    std::vector<std::pair<uint32_t, uint32_t>> ranges; // of scopes_, flattened: scope, range index
    for (size_t i = 0; i < inlined.size(); ++i) {
        const InlinedCode& code = inlined[i];
        const bool inBody = !code.ranges.empty() && bodyAt(code.ranges.front().first).has_value();
        if (!inBody || (code.parent != kNoScope && kept[code.parent] == kNoScope)) {
            continue;
        }
        const uint32_t parent = code.parent == kNoScope ? kNoScope : kept[code.parent];
        kept[i] = static_cast<uint32_t>(scopes_.size());
        scopes_.push_back(InlineScope{functionFor(code.name, code.file, code.line), parent, code.callFile,
                                      code.callLine, code.entry});
        depth.push_back(parent == kNoScope ? 0 : depth[parent] + 1);
    }
    // Each address goes to the innermost scope holding it.
    std::vector<uint32_t> bounds;
    for (size_t i = 0; i < inlined.size(); ++i) {
        if (kept[i] == kNoScope) {
            continue;
        }
        for (const auto& [begin, end] : inlined[i].ranges) {
            bounds.push_back(begin);
            bounds.push_back(end);
        }
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::vector<uint32_t> innermost(bounds.size(), kNoScope);
    for (size_t i = 0; i < inlined.size(); ++i) {
        const uint32_t scope = kept[i];
        if (scope == kNoScope) {
            continue;
        }
        for (const auto& [begin, end] : inlined[i].ranges) {
            const auto first = std::lower_bound(bounds.begin(), bounds.end(), begin) - bounds.begin();
            const auto last = std::lower_bound(bounds.begin(), bounds.end(), end) - bounds.begin();
            for (auto k = first; k < last; ++k) {
                if (innermost[k] == kNoScope || depth[innermost[k]] < depth[scope]) {
                    innermost[k] = scope;
                }
            }
        }
    }
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        if (innermost[k] == kNoScope) {
            continue;
        }
        if (!spans_.empty() && spans_.back().end == bounds[k] && spans_.back().scope == innermost[k]) {
            spans_.back().end = bounds[k + 1];
        } else {
            spans_.push_back(ScopeSpan{bounds[k], bounds[k + 1], innermost[k]});
        }
    }
}

std::optional<size_t> SourceMap::bodyAt(uint32_t address) const
{
    auto it = std::upper_bound(bodies_.begin(), bodies_.end(), address,
                               [](uint32_t a, const Body& b) { return a < b.address; });
    if (it == bodies_.begin()) {
        return std::nullopt;
    }
    --it;
    if (address - it->address >= it->size) {
        return std::nullopt;
    }
    return static_cast<size_t>(it - bodies_.begin());
}

uint32_t SourceMap::scopeAt(uint32_t address) const
{
    auto it = std::upper_bound(spans_.begin(), spans_.end(), address,
                               [](uint32_t a, const ScopeSpan& s) { return a < s.begin; });
    if (it == spans_.begin() || address >= (--it)->end) {
        return kNoScope;
    }
    return it->scope;
}

std::optional<uint32_t> SourceMap::functionAt(uint32_t address) const
{
    if (const uint32_t scope = scopeAt(address); scope != kNoScope) {
        return scopes_[scope].function;
    }
    const auto body = bodyAt(address);
    return body ? std::optional<uint32_t>(bodies_[*body].function) : std::nullopt;
}

std::optional<SourceLine> SourceMap::lineAt(uint32_t address) const
{
    auto it = std::upper_bound(rows_.begin(), rows_.end(), address,
                               [](uint32_t a, const LineRow& r) { return a < r.address; });
    if (it == rows_.begin()) {
        return std::nullopt;
    }
    --it;
    if (it->end || it->line == 0) {
        return std::nullopt;
    }
    return SourceLine{it->file, it->line};
}

} // namespace mulcon::observe
