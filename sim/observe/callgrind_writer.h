// Writes a call graph in the callgrind profile format (events Cycles and Instructions, positions
// are source lines), which callgrind_annotate and KCachegrind read.
#pragma once

#include <ostream>
#include <string>

#include "call_graph.h"

namespace mulcon::observe {

void writeCallgrind(std::ostream& out, const CallGraph& graph, const std::string& command);

} // namespace mulcon::observe
