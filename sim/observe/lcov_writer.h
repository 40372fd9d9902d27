// Writes line coverage as an lcov tracefile: per source file the functions (FN/FNDA: calls, counted
// at the first instruction of each copy, inlined ones too), the lines (DA: the most any of its
// instructions ran) and the conditional branches that ran (BRDA: taken and not taken). `lcov -a`
// merges several runs and genhtml renders them.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "line_coverage.h"
#include "source_map.h"

namespace mulcon::observe {

// Only the files `include` accepts (all by default).
void writeLcov(std::ostream& out, const SourceMap& map, const LineCoverage& coverage,
               const std::function<bool(const std::string&)>& include = {});

} // namespace mulcon::observe
