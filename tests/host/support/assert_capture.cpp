#include "assert_capture.h"

namespace mulcon::test {

std::ostream& operator<<(std::ostream& os, const AssertionReport& report)
{
    return os << "assertion \"" << report.expression << "\" failed: file \"" << report.file << "\", line "
              << report.line << ", function: " << report.function;
}

} // namespace mulcon::test

extern "C" [[noreturn]] void __assert_func(const char* file, int line, const char* func, const char* failedExpr)
{
    throw mulcon::test::AssertionFailure(
        mulcon::test::AssertionReport{file, line, func != nullptr ? func : "", failedExpr});
}
