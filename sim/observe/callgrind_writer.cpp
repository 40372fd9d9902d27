#include "callgrind_writer.h"

#include <map>
#include <set>
#include <vector>

namespace mulcon::observe {
namespace {

// The format names each file and function in full once and by "(id)" after that.
class Names {
  public:
    Names(std::ostream& out, const CallGraph& graph) : out_(out), graph_(graph) {}

    void file(const char* key, uint32_t file)
    {
        const auto [it, added] = files_.emplace(file, files_.size() + 1);
        out_ << key << "=(" << it->second << ")";
        if (added) {
            out_ << ' ' << (file == kNoFile ? std::string("???") : graph_.map().files()[file]);
        }
        out_ << '\n';
    }

    void function(const char* key, FunctionId function)
    {
        const auto [it, added] = functions_.emplace(function, functions_.size() + 1);
        out_ << key << "=(" << it->second << ")";
        if (added) {
            out_ << ' ' << graph_.functionName(function);
        }
        out_ << '\n';
    }

  private:
    std::ostream& out_;
    const CallGraph& graph_;
    std::map<uint32_t, size_t> files_;
    std::map<FunctionId, size_t> functions_;
};

void costLine(std::ostream& out, uint32_t line, const Cost& cost)
{
    out << line << ' ' << cost.cycles << ' ' << cost.instructions << '\n';
}

} // namespace

void writeCallgrind(std::ostream& out, const CallGraph& graph, const std::string& command)
{
    const Cost total = graph.total();
    out << "# callgrind format\n"
        << "version: 1\n"
        << "creator: mulcon-sim\n"
        << "cmd: " << command << '\n'
        << "positions: line\n"
        << "events: Cycles Instructions\n"
        << "summary: " << total.cycles << ' ' << total.instructions << "\n\n";

    // Each function's cost lines and the calls it makes, file by file.
    struct Body {
        std::map<uint32_t, std::vector<std::pair<uint32_t, Cost>>> lines;
        std::map<uint32_t, std::vector<std::pair<Arc, ArcCost>>> calls;
    };
    std::map<FunctionId, Body> bodies;
    for (const auto& [position, cost] : graph.exclusive()) {
        bodies[position.function].lines[position.file].emplace_back(position.line, cost);
    }
    for (const auto& [arc, cost] : graph.arcs()) {
        bodies[arc.site.function].calls[arc.site.file].emplace_back(arc, cost);
    }

    Names names(out, graph);
    for (const auto& [function, body] : bodies) {
        const Position entry = graph.functionEntry(function);
        names.file("fl", entry.file);
        names.function("fn", function);
        std::set<uint32_t> files;
        for (const auto& [file, lines] : body.lines) {
            files.insert(file);
        }
        for (const auto& [file, calls] : body.calls) {
            files.insert(file);
        }
        for (const uint32_t file : files) {
            if (file != entry.file) {
                names.file("fi", file);
            }
            if (const auto it = body.lines.find(file); it != body.lines.end()) {
                for (const auto& [line, cost] : it->second) {
                    costLine(out, line, cost);
                }
            }
            if (const auto it = body.calls.find(file); it != body.calls.end()) {
                for (const auto& [arc, cost] : it->second) {
                    const Position callee = graph.functionEntry(arc.callee);
                    names.file("cfi", callee.file);
                    names.function("cfn", arc.callee);
                    out << "calls=" << cost.count << ' ' << callee.line << '\n';
                    costLine(out, arc.site.line, cost.inclusive);
                }
            }
            if (file != entry.file) {
                names.file("fe", entry.file);
            }
        }
        out << '\n';
    }
}

} // namespace mulcon::observe
