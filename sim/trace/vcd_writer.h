// Value Change Dump text of one-bit wires in named scopes, in the plain subset that waveform viewers
// and logic-analyser software read alike: scalar values only (0, 1, z), identifiers without '#' or
// '$', declarations grouped by scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace mulcon::trace {

enum class Level : char { Low = '0', High = '1', Undriven = 'z' };

class VcdWriter {
public:
    using Signal = size_t;

    // `timescale` as the format spells it ("1 ns"); `version` names the writing program.
    VcdWriter(std::ostream& out, std::string timescale, std::string version);

    // Declares a wire; `scope` is the path of nested scope names from the top. Only before begin().
    Signal addWire(const std::vector<std::string>& scope, const std::string& name, Level initial);

    // The declarations, then the initial values at `time`.
    void begin(uint64_t time);

    // A change at `time`, which must not be earlier than the one before. Of several changes at one
    // time the last counts, and a change to the value already shown is left out.
    void change(uint64_t time, Signal signal, Level level);

    // Writes what is pending and marks the end of the trace at `time`. False when the stream failed.
    bool finish(uint64_t time);

private:
    struct Scope {
        std::string name;
        std::vector<Signal> wires;
        std::vector<Scope> children;
    };
    struct Wire {
        std::string name;
        std::string id;
        Level shown;    // as last written
        Level pending;  // as of the current time
    };

    static std::string identifier(size_t index);
    Scope& scopeAt(const std::vector<std::string>& path);
    void declare(const Scope& scope);
    void writePending();

    std::ostream& out_;
    std::string timescale_;
    std::string version_;
    Scope top_;
    std::vector<Wire> wires_;
    bool begun_ = false;
    uint64_t time_ = 0;          // of the pending changes
    uint64_t writtenTime_ = 0;   // of the last timestamp written
    bool pendingChanges_ = false;
};

}  // namespace mulcon::trace
