#include "lcov_writer.h"

#include <algorithm>
#include <map>
#include <vector>

namespace mulcon::observe {
namespace {

struct Branch {
    uint32_t line;
    uint64_t ran;
    uint64_t taken;
};

struct FileRecord {
    std::map<uint32_t, uint64_t> lines;
    std::vector<Branch> branches;
    std::vector<uint32_t> functions;
};

// How often each function was entered: its bodies (not the pieces split off them) and the copies
// inlined elsewhere, each at its first instruction.
std::vector<uint64_t> calls(const SourceMap& map, const LineCoverage& coverage)
{
    std::vector<uint64_t> counts(map.functions().size());
    for (const Body& b : map.bodies()) {
        counts[b.function] += b.whole ? coverage.count(b.address) : 0;
    }
    for (const InlineScope& s : map.scopes()) {
        counts[s.function] += coverage.count(s.entry);
    }
    return counts;
}

// Every row's instructions, up to the next row, belong to its line; a line whose rows hold no
// instruction (a declaration the compiler placed at the next one's address) is no line of code.
std::map<uint32_t, FileRecord> collect(const SourceMap& map, const LineCoverage& coverage)
{
    std::map<uint32_t, FileRecord> files;
    const std::vector<LineRow>& rows = map.rows();
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        const LineRow& row = rows[i];
        if (row.end || row.line == 0 || rows[i + 1].address == row.address) {
            continue; // no instructions of its own
        }
        FileRecord& file = files[row.file];
        uint64_t& count = file.lines[row.line];
        for (uint32_t address = row.address; address < rows[i + 1].address; address += 2) {
            count = std::max(count, coverage.count(address));
            if (coverage.isConditionalBranch(address) && coverage.count(address) > 0) {
                file.branches.push_back(Branch{row.line, coverage.count(address), coverage.taken(address)});
            }
        }
    }
    for (uint32_t f = 0; f < map.functions().size(); ++f) {
        if (map.functions()[f].file != kNoFile) {
            files[map.functions()[f].file].functions.push_back(f);
        }
    }
    return files;
}

} // namespace

void writeLcov(std::ostream& out, const SourceMap& map, const LineCoverage& coverage,
               const std::function<bool(const std::string&)>& include)
{
    const std::vector<uint64_t> entered = calls(map, coverage);
    for (auto& [file, record] : collect(map, coverage)) {
        if (include && !include(map.files()[file])) {
            continue;
        }
        out << "SF:" << map.files()[file] << '\n';
        size_t hit = 0;
        for (const uint32_t f : record.functions) {
            out << "FN:" << map.functions()[f].line << ',' << map.functions()[f].name << '\n';
        }
        for (const uint32_t f : record.functions) {
            out << "FNDA:" << entered[f] << ',' << map.functions()[f].name << '\n';
            hit += entered[f] > 0 ? 1 : 0;
        }
        out << "FNF:" << record.functions.size() << "\nFNH:" << hit << '\n';

        std::stable_sort(record.branches.begin(), record.branches.end(),
                         [](const Branch& a, const Branch& b) { return a.line < b.line; });
        size_t branchesHit = 0;
        std::map<uint32_t, uint32_t> blocks; // per line, the branch instructions so far
        for (const Branch& b : record.branches) {
            const uint32_t block = blocks[b.line]++;
            out << "BRDA:" << b.line << ',' << block << ",0," << b.taken << '\n';
            out << "BRDA:" << b.line << ',' << block << ",1," << b.ran - b.taken << '\n';
            branchesHit += (b.taken > 0 ? 1 : 0) + (b.ran > b.taken ? 1 : 0);
        }
        out << "BRF:" << 2 * record.branches.size() << "\nBRH:" << branchesHit << '\n';

        size_t linesHit = 0;
        for (const auto& [line, count] : record.lines) {
            out << "DA:" << line << ',' << count << '\n';
            linesHit += count > 0 ? 1 : 0;
        }
        out << "LF:" << record.lines.size() << "\nLH:" << linesHit << "\nend_of_record\n";
    }
}

} // namespace mulcon::observe
