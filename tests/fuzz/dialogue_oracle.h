// What the calculator's console output must be, whatever the input: the announcement, then passes
// of heading, prompt for a, echo of a, prompt for b, echo of b and result line, every value as the
// print formatter writes %f; a run that has used up its input ends waiting at one of the prompts.
// The result line repeats the two echoed values and shows their single-precision product.
#pragma once

#include <string>
#include <string_view>

namespace mulcon::fuzz {

// Empty when `output` is such a dialogue; otherwise one line saying where and how it departs.
std::string checkDialogue(std::string_view output);

// Empty when `c` (as %f prints it) can be the single-precision product of float values that %f
// prints as `a` and `b`; otherwise why not.
std::string checkProduct(std::string_view a, std::string_view b, std::string_view c);

} // namespace mulcon::fuzz
