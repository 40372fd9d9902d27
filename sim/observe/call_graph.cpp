#include "call_graph.h"

#include <algorithm>

namespace mulcon::observe {

CallGraph::CallGraph(const SourceMap& map)
    : map_(map), waiting_(static_cast<FunctionId>(map.functions().size())), unknown_(waiting_ + 1)
{
    // The code in flash, from its first function on; functions far above it (in RAM) are looked up
    // each time instead.
    constexpr uint32_t kMaxSpan = 1u << 20;
    const std::vector<Body>& bodies = map.bodies();
    if (!bodies.empty()) {
        codeBase_ = bodies.front().address;
        uint32_t end = codeBase_;
        for (const Body& b : bodies) {
            if (b.address - codeBase_ < kMaxSpan) {
                end = std::max(end, std::min(b.address + b.size, codeBase_ + kMaxSpan));
            }
        }
        places_.resize((end - codeBase_) / 2);
        costs_.resize(places_.size());
    }
    const std::vector<InlineScope>& scopes = map.scopes();
    for (uint32_t i = 0; i < scopes.size(); ++i) {
        const InlineScope& s = scopes[i];
        const FunctionId caller = s.parent == kNoScope ? functionOf(s.entry) : scopes[s.parent].function;
        scopeArcs_.push_back(Arc{Position{caller, s.callFile, s.callLine}, s.function});
    }
    scopeCosts_.resize(scopeArcs_.size());
    for (const InlineScope& s : scopes) {
        entries_.push_back(s.entry);
    }
    std::sort(entries_.begin(), entries_.end());
    open_.emplace_back();
}

const CallGraph::Place& CallGraph::cachedPlace(size_t slot, uint32_t pc)
{
    if (!places_[slot]) {
        places_[slot] = placeOf(pc);
    }
    return *places_[slot];
}

std::map<Position, Cost> CallGraph::exclusive() const
{
    std::map<Position, Cost> costs = exclusive_;
    for (size_t slot = 0; slot < costs_.size(); ++slot) {
        if (places_[slot]) {
            costs[places_[slot]->position] += costs_[slot];
        }
    }
    return costs;
}

std::string CallGraph::functionName(FunctionId id) const
{
    if (id < map_.functions().size()) {
        return map_.functions()[id].display;
    }
    return id == waiting_ ? "(waiting)" : "(no symbol)";
}

Position CallGraph::functionEntry(FunctionId id) const
{
    if (id < map_.functions().size()) {
        const Function& f = map_.functions()[id];
        return Position{id, f.file, f.line};
    }
    return Position{id, kNoFile, 0};
}

FunctionId CallGraph::functionOf(uint32_t pc) const
{
    const auto index = map_.bodyAt(pc);
    return index ? map_.bodies()[*index].function : unknown_;
}

CallGraph::Place CallGraph::placeOf(uint32_t pc) const
{
    const auto line = map_.lineAt(pc);
    const auto function = map_.functionAt(pc);
    return Place{Position{function ? *function : unknown_, line ? line->file : kNoFile, line ? line->line : 0},
                 map_.scopeAt(pc), functionOf(pc), std::binary_search(entries_.begin(), entries_.end(), pc)};
}

CallGraph::Place CallGraph::place(uint32_t pc)
{
    const size_t slot = (pc - codeBase_) / 2;
    return pc >= codeBase_ && slot < places_.size() ? cachedPlace(slot, pc) : placeOf(pc);
}

void CallGraph::push(const Position& site, FunctionId caller, std::optional<FunctionId> callee, uint32_t returnAddress,
                     bool exception, bool tail, uint32_t entryCycles)
{
    Frame frame{std::nullopt, site, caller, returnAddress, exception, tail, total_, entryCycles};
    if (callee) {
        frame.arc = Arc{site, *callee};
        ++arcs_[*frame.arc].count;
    }
    stack_.push_back(frame);
    open_.emplace_back();
}

void CallGraph::closeScopes(std::vector<OpenScope>& open, size_t kept)
{
    for (; open.size() > kept; open.pop_back()) {
        scopeCosts_[open.back().scope].inclusive += total_ - open.back().atEntry;
    }
}

void CallGraph::enterScope(uint32_t scope)
{
    std::vector<OpenScope>& open = open_.back();
    if (scope == (open.empty() ? kNoScope : open.back().scope)) {
        return;
    }
    // The scope and those around it, innermost first.
    std::vector<uint32_t>& chain = chain_;
    chain.clear();
    for (uint32_t s = scope; s != kNoScope; s = map_.scopes()[s].parent) {
        chain.push_back(s);
    }
    size_t kept = 0; // of the open scopes, those around `scope` stay open
    while (kept < open.size() && kept < chain.size() && open[kept].scope == chain[chain.size() - 1 - kept]) {
        ++kept;
    }
    closeScopes(open, kept);
    for (size_t i = chain.size() - kept; i > 0; --i) {
        open.push_back(OpenScope{chain[i - 1], total_, false});
    }
}

void CallGraph::popTo(size_t depth)
{
    while (stack_.size() > depth) {
        closeScopes(open_.back());
        open_.pop_back();
        const Frame& frame = stack_.back();
        if (frame.arc) {
            arcs_[*frame.arc].inclusive += total_ - frame.atEntry;
        }
        stack_.pop_back();
    }
}

void CallGraph::instruction(uint32_t pc, uint32_t cycles)
{
    // The per-instruction path: a profiled run spends its time here.
    const size_t slot = (pc - codeBase_) / 2;
    const bool cached = pc >= codeBase_ && slot < places_.size();
    const Place at = cached ? cachedPlace(slot, pc) : placeOf(pc);
    const Position& here = at.position;
    Cost cost{cycles, 1};
    if (!stack_.empty() && !stack_.back().arc) {
        Frame& entry = stack_.back();
        entry.arc = Arc{entry.site, here.function};
        ++arcs_[*entry.arc].count;
        cost.cycles += entry.entryCycles;
    }
    enterScope(at.scope);
    if (at.startsScope) {
        for (OpenScope& open : open_.back()) {
            if (!open.called && map_.scopes()[open.scope].entry == pc) {
                open.called = true;
                ++scopeCosts_[open.scope].count;
            }
        }
    }
    (cached ? costs_[slot] : exclusive_[here]) += cost;
    total_ += cost;
    last_ = here;
}

void CallGraph::call(uint32_t from, uint32_t target, uint32_t returnAddress)
{
    const Place site = place(from);
    push(site.position, site.owner, place(target).owner, returnAddress, false, false, 0);
}

std::optional<size_t> CallGraph::frameReturningTo(uint32_t to, FunctionId landing) const
{
    std::optional<size_t> caller; // a frame called from where the branch lands
    for (size_t i = stack_.size(); i > 0; --i) {
        const Frame& frame = stack_[i - 1];
        if (frame.exception) {
            break; // a return inside a handler never ends what the handler interrupted
        }
        if (frame.returnAddress == to) {
            size_t depth = i - 1;
            // A tail call returns for the function that made it, too.
            while (depth > 0 && stack_[depth].tail && !stack_[depth - 1].exception &&
                   stack_[depth - 1].returnAddress == to) {
                --depth;
            }
            return depth;
        }
        if (!caller && frame.caller == landing) {
            caller = i - 1;
        }
    }
    // Code that returns elsewhere than after its call (the compiler runtime's switch helpers branch
    // back into the case) still ends its call.
    return caller;
}

void CallGraph::returned(uint32_t to)
{
    if (const auto depth = frameReturningTo(to, place(to).owner)) {
        popTo(*depth);
    }
}

void CallGraph::branch(uint32_t from, uint32_t to)
{
    const FunctionId target = place(to).owner;
    const Place site = place(from);
    if (target == site.owner) {
        return;
    }
    const auto index = map_.bodyAt(to);
    if (index && map_.bodies()[*index].address == to) {
        const uint32_t returnAddress = stack_.empty() ? 0 : stack_.back().returnAddress;
        push(site.position, site.owner, target, returnAddress, false, true, 0);
    } else if (const auto depth = frameReturningTo(to, target)) {
        popTo(*depth);
    }
}

void CallGraph::exceptionEntered(uint32_t returnAddress, uint32_t cycles)
{
    const Place site = place(returnAddress);
    push(site.position, site.owner, std::nullopt, 0, true, false, cycles);
}

void CallGraph::exceptionReturned(uint32_t cycles)
{
    if (last_) {
        exclusive_[*last_] += Cost{cycles, 0};
    }
    total_ += Cost{cycles, 0};
    for (size_t i = stack_.size(); i > 0; --i) {
        if (stack_[i - 1].exception) {
            popTo(i - 1);
            return;
        }
    }
}

void CallGraph::waited(uint64_t cycles, uint64_t instructions)
{
    if (cycles == 0 && instructions == 0) {
        return;
    }
    const Cost cost{cycles, instructions};
    const Position site = last_.value_or(Position{unknown_, kNoFile, 0});
    ArcCost& arc = arcs_[Arc{site, waiting_}];
    ++arc.count;
    arc.inclusive += cost;
    exclusive_[Position{waiting_, kNoFile, 0}] += cost;
    total_ += cost;
}

void CallGraph::finish()
{
    popTo(0);
    closeScopes(open_.front());
    // A scope whose first instruction never ran was not called: the compiler moved some of its
    // code into the code around it, which keeps its self cost.
    for (size_t scope = 0; scope < scopeCosts_.size(); ++scope) {
        if (scopeCosts_[scope].count > 0) {
            ArcCost& arc = arcs_[scopeArcs_[scope]];
            arc.count += scopeCosts_[scope].count;
            arc.inclusive += scopeCosts_[scope].inclusive;
        }
        scopeCosts_[scope] = ArcCost{};
    }
}

} // namespace mulcon::observe
