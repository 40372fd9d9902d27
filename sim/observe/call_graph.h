// The profile of a run: cycles and instructions per function and source line, and the calls
// between functions with their inclusive costs, built from the core's execution events. Calls
// come from BL/BLX, a branch to the start of another function is a tail call, exception entries
// are calls from the interrupted function into the handler, and fast-forwarded waiting is a call
// into a function of its own, "(waiting)", so it stands apart from the code that waits. Code the
// compiler inlined is its function's, called from the line of the function it was inlined into:
// the call lasts while the code runs in the inlined scope (its calls and interrupts included) and
// is counted when its first instruction runs after the code entered the scope from the code around
// it (a loop inside it does not count again; a scope whose first instruction never runs, its code
// moved into the caller's, makes no call).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "source_map.h"

namespace mulcon::observe {

struct Cost {
    uint64_t cycles = 0;
    uint64_t instructions = 0;
    bool operator==(const Cost&) const = default;
    Cost& operator+=(const Cost& other)
    {
        cycles += other.cycles;
        instructions += other.instructions;
        return *this;
    }
    friend Cost operator-(const Cost& a, const Cost& b)
    {
        return Cost{a.cycles - b.cycles, a.instructions - b.instructions};
    }
};

// A function of the graph: one of the source map's, or one the graph adds.
using FunctionId = uint32_t;

// A place in the code: a function and a line of a file (kNoFile and 0 when unknown).
struct Position {
    FunctionId function;
    uint32_t file;
    uint32_t line;
    auto operator<=>(const Position&) const = default;
};

struct Arc {
    Position site; // the call instruction or the interrupted one
    FunctionId callee;
    auto operator<=>(const Arc&) const = default;
};

struct ArcCost {
    uint64_t count = 0;
    Cost inclusive;
};

class CallGraph {
  public:
    explicit CallGraph(const SourceMap& map);

    // An instruction completed at `pc` and took `cycles`.
    void instruction(uint32_t pc, uint32_t cycles);
    // BL/BLX at `from` to `target`; a later return to `returnAddress` ends the call.
    void call(uint32_t from, uint32_t target, uint32_t returnAddress);
    void returned(uint32_t to);
    // A taken branch that is no call or return: into the start of another function it is a tail
    // call, into a caller's function a return.
    void branch(uint32_t from, uint32_t to);
    // Entry into an exception handler, interrupting the instruction at `returnAddress`; the entry's
    // cycles count as the handler's.
    void exceptionEntered(uint32_t returnAddress, uint32_t cycles);
    void exceptionReturned(uint32_t cycles);
    // Cycles passed without instructions told: WFI sleep, or a poll loop fast-forwarded (its
    // `instructions` counted as if run).
    void waited(uint64_t cycles, uint64_t instructions = 0);
    // Ends the calls still open (main never returns), so their inclusive costs are complete, and
    // adds the inlined code's calls to arcs().
    void finish();

    const SourceMap& map() const { return map_; }
    // Names of the functions the graph adds beyond the map's (waiting, code without a symbol).
    std::string functionName(FunctionId id) const;
    Position functionEntry(FunctionId id) const;
    // Self costs by place.
    std::map<Position, Cost> exclusive() const;
    const std::map<Arc, ArcCost>& arcs() const { return arcs_; }
    Cost total() const { return total_; }

    FunctionId waitingFunction() const { return waiting_; }
    FunctionId unknownFunction() const { return unknown_; }

  private:
    struct Frame {
        std::optional<Arc> arc; // no callee yet: an exception entry before its first instruction
        Position site;
        FunctionId caller; // whose body holds the site (site.function may be inlined into it)
        uint32_t returnAddress;
        bool exception;
        bool tail;
        Cost atEntry;
        uint32_t entryCycles; // of an exception entry, for the handler's first instruction
    };

    // Where an instruction is: its position, its innermost inlined scope, and the function whose
    // body holds it (not one inlined there).
    struct Place {
        Position position;
        uint32_t scope;
        FunctionId owner;
        bool startsScope; // the first instruction of an inlined scope
    };
    struct OpenScope {
        uint32_t scope;
        Cost atEntry;
        bool called; // its first instruction ran since the code entered it
    };

    Place placeOf(uint32_t pc) const;
    // placeOf(), from the cache for the code in flash.
    Place place(uint32_t pc);
    FunctionId functionOf(uint32_t pc) const;
    void push(const Position& site, FunctionId caller, std::optional<FunctionId> callee, uint32_t returnAddress,
              bool exception, bool tail, uint32_t entryCycles);
    // Opens and closes the inlined scopes of the current frame so that `scope` is the innermost.
    void enterScope(uint32_t scope);
    // Ends the open scopes but the outermost `kept`.
    void closeScopes(std::vector<OpenScope>& open, size_t kept = 0);
    void popTo(size_t depth);
    // The depth the stack returns to when the code returns (or branches back) to `to`.
    // `landing` is the function whose body holds `to`.
    std::optional<size_t> frameReturningTo(uint32_t to, FunctionId landing) const;

    // Where the code at `pc` is, looked up once for each address of the functions' range.
    const Place& cachedPlace(size_t slot, uint32_t pc);

    const SourceMap& map_;
    uint32_t codeBase_ = 0; // the range of the map's functions, costed per address
    std::vector<std::optional<Place>> places_;
    std::vector<Cost> costs_;
    FunctionId waiting_;
    FunctionId unknown_;
    std::map<Position, Cost> exclusive_; // outside the range, waiting, exception returns
    std::map<Arc, ArcCost> arcs_;
    std::vector<Frame> stack_;
    std::vector<Arc> scopeArcs_;               // per inlined scope: the call it stands for
    std::vector<ArcCost> scopeCosts_;          // and its costs, into arcs_ when the run finishes
    std::vector<uint32_t> entries_;            // the scopes' first instructions, sorted
    std::vector<uint32_t> chain_;              // enterScope()'s, kept to spare the allocation
    std::vector<std::vector<OpenScope>> open_; // per frame and below all: outermost first
    Cost total_;
    std::optional<Position> last_; // of the last instruction
};

} // namespace mulcon::observe
