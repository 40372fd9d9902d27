// The host build's stand-in for the chip's C library assertion hook `__assert_func`: it records the
// report and throws it out of the failing check, so a test can examine the report and the register
// accesses made before it (the device would stop there).
#pragma once

#include <exception>
#include <optional>
#include <ostream>
#include <string>

namespace mulcon::test {

struct AssertionReport {
    std::string file;
    int line;
    std::string function;
    std::string expression;

    bool operator==(const AssertionReport&) const = default;
};

std::ostream& operator<<(std::ostream& os, const AssertionReport& report);

struct AssertionFailure : std::exception {
    explicit AssertionFailure(AssertionReport r) : report(std::move(r)) {}
    const char* what() const noexcept override { return "firmware assertion failed"; }
    AssertionReport report;
};

// The report of the assertion `action` ends in, or nothing when it returns normally.
template <class Action> std::optional<AssertionReport> assertionReportOf(Action&& action)
{
    try {
        action();
    } catch (const AssertionFailure& failure) {
        return failure.report;
    }
    return std::nullopt;
}

} // namespace mulcon::test
