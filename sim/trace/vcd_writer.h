// Value Change Dump text of one-bit wires in named scopes, in the plain subset that waveform viewers
// and logic-analyser software read alike: scalar values only (0, 1, z), identifiers without '#' or
// '$', declarations grouped by scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace mulcon::trace {

enum class Level : char { Low = '0', High = '1', Undriven = 'z' };

class VcdWriter {
  public:
    using Signal = size_t;

    // Why the writer stopped before finish(), and the time of the last change it wrote.
    struct Stop {
        bool failed; // the stream failed; otherwise the size limit was reached
        uint64_t time;
    };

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

    // Bounds the text to about `bytes` (0: no bound): the time step that reaches the bound is the last
    // one written. From then on, or from a failure of the stream, changes are dropped and `onStop` is
    // told at once, one time.
    void limit(uint64_t bytes, std::function<void(const Stop&)> onStop);
    uint64_t written() const { return written_; }

  private:
    struct Scope {
        std::string name;
        std::vector<Signal> wires;
        std::vector<Scope> children;
    };
    struct Wire {
        std::string name;
        std::string id;
        Level shown;   // as last written
        Level pending; // as of the current time
    };

    static std::string identifier(size_t index);
    Scope& scopeAt(const std::vector<std::string>& path);
    void declare(const Scope& scope);
    void writePending();
    void write(std::string_view text);
    void stop(bool failed);

    std::ostream& out_;
    std::string timescale_;
    std::string version_;
    Scope top_;
    std::vector<Wire> wires_;
    bool begun_ = false;
    uint64_t time_ = 0;        // of the pending changes
    uint64_t writtenTime_ = 0; // of the last timestamp written
    bool pendingChanges_ = false;
    uint64_t written_ = 0;
    uint64_t limit_ = 0;
    bool stopped_ = false;
    std::function<void(const Stop&)> onStop_;
};

} // namespace mulcon::trace
