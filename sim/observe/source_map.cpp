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

    std::vector<Function> functions() const
    {
        std::vector<Function> out;
        const int count = dwfl_module_getsymtab(module_);
        for (int i = 1; i < count; ++i) {
            GElf_Sym sym;
            GElf_Addr value = 0;
            const char* name = dwfl_module_getsym_info(module_, i, &sym, &value, nullptr, nullptr, nullptr);
            if (name != nullptr && GELF_ST_TYPE(sym.st_info) == STT_FUNC && sym.st_size > 0) {
                out.push_back(Function{name, demangle(name), static_cast<uint32_t>(value) & ~1u,
                                       static_cast<uint32_t>(sym.st_size)});
            }
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const Function& a, const Function& b) { return a.address < b.address; });
        // Aliases (one body, two names) keep the first the symbol table names (zmt_strtod, not strtod).
        out.erase(std::unique(out.begin(), out.end(),
                              [](const Function& a, const Function& b) { return a.address == b.address; }),
                  out.end());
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
    std::string path_;
    std::unique_ptr<Dwfl, DwflCloser> dwfl_;
    Dwfl_Module* module_ = nullptr;
};

} // namespace

SourceMap SourceMap::load(const std::string& elfPath)
{
    const Reader reader(elfPath);
    std::vector<std::string> files;
    std::vector<LineRow> rows;
    std::map<std::string, uint32_t> index;
    reader.lines(files, rows, index);
    std::vector<Function> functions = reader.functions();
    for (Function& f : functions) {
        if (const auto declared = reader.declaration(f.address)) {
            f.file = fileIndex(declared->first, files, index);
            f.line = static_cast<uint32_t>(declared->second);
        }
    }
    return SourceMap(std::move(files), std::move(rows), std::move(functions));
}

SourceMap::SourceMap(std::vector<std::string> files, std::vector<LineRow> rows, std::vector<Function> functions)
    : files_(std::move(files)), rows_(std::move(rows)), functions_(std::move(functions))
{
    // Sequences may come in any order; at one address an end row goes before the row it meets.
    std::stable_sort(rows_.begin(), rows_.end(), [](const LineRow& a, const LineRow& b) {
        return a.address != b.address ? a.address < b.address : a.end && !b.end;
    });
    std::stable_sort(functions_.begin(), functions_.end(),
                     [](const Function& a, const Function& b) { return a.address < b.address; });
    for (Function& f : functions_) {
        const auto line = f.line == 0 ? lineAt(f.address) : std::nullopt;
        if (line) {
            f.file = line->file;
            f.line = line->line;
        }
    }
}

std::optional<size_t> SourceMap::functionAt(uint32_t address) const
{
    auto it = std::upper_bound(functions_.begin(), functions_.end(), address,
                               [](uint32_t a, const Function& f) { return a < f.address; });
    if (it == functions_.begin()) {
        return std::nullopt;
    }
    --it;
    if (address - it->address >= it->size) {
        return std::nullopt;
    }
    return static_cast<size_t>(it - functions_.begin());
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
