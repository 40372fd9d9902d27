// Writes line coverage as an lcov tracefile: per source file the functions (FN/FNDA: calls, counted
// at the entry instruction), the lines (DA: the most any of its instructions ran) and the
// conditional branches that ran (BRDA: taken and not taken). `lcov -a` merges several runs and
// genhtml renders them.
#pragma once

#include <ostream>

#include "line_coverage.h"
#include "source_map.h"

namespace mulcon::observe {

void writeLcov(std::ostream& out, const SourceMap& map, const LineCoverage& coverage);

} // namespace mulcon::observe
