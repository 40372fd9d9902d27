#include "idle_detector.h"

#include <algorithm>
#include <cstring>

namespace mulcon::sim {

inline void IdleDetector::takeRegisters(Registers& into) const
{
    const CpuCore::State& s = core_.state();
    into.r = s.r;
    into.otherSp = s.otherSp;
    into.control = s.control;
    into.ipsr = s.ipsr;
    into.n = s.n;
    into.z = s.z;
    into.c = s.c;
    into.v = s.v;
    into.thumb = s.thumb;
    into.primask = s.primask;
}

IdleDetector::Registers IdleDetector::registers() const
{
    Registers taken;
    takeRegisters(taken);
    return taken;
}

inline bool IdleDetector::sameRegisters() const
{
    const CpuCore::State& s = core_.state();
    const Registers& was = poll_.registers;
    // Four words at a time, not the arrays' operator== (a memcmp call, which the fuzz target's
    // runtime intercepts and records at every poll); the fixed-size copies compile to loads.
    using Lanes = uint64_t __attribute__((vector_size(16))); // two lanes: one OR tells them all
    const auto lanes = [](const uint32_t* words) {
        Lanes v;
        std::memcpy(&v, words, sizeof v);
        return v;
    };
    const Lanes differ = (lanes(&s.r[0]) ^ lanes(&was.r[0])) | (lanes(&s.r[4]) ^ lanes(&was.r[4])) |
                         (lanes(&s.r[8]) ^ lanes(&was.r[8])) | (lanes(&s.r[12]) ^ lanes(&was.r[12]));
    const uint64_t general = differ[0] | differ[1];
    return general == 0 && s.otherSp == was.otherSp && s.control == was.control && s.ipsr == was.ipsr && s.n == was.n &&
           s.z == was.z && s.c == was.c && s.v == was.v && s.thumb == was.thumb && s.primask == was.primask;
}

// Between two reads of the same value by the same instruction, with the same registers, no write
// and no other peripheral access, the core ran a round that repeats exactly until an event changes
// the device: whole rounds are skipped up to the next event, or, with none to come, it is a stall.
//
// A round of one cycle more than instructions for its look and one for its branch back takes no
// other two-cycle step: every load and store takes two, and so does every taken branch, so the
// round is one straight stretch of code, in flash with its look. Such a round reads nothing in
// memory, so what exceptions store between two looks cannot change it: the same registers at the
// same look are a round of it again (its cycles and instructions as measured without them).
IdleDetector::Poll IdleDetector::noteSkippable(uint32_t pc, uint32_t address, uint32_t value)
{
    ++reads_;
    const CpuCore::State& s = core_.state();
    if (!samePoll(pc, address, value)) {
        // Field by field in place: a new poll begins at most looks that are no repeat.
        poll_.valid = true;
        poll_.pc = pc;
        poll_.address = address;
        poll_.value = value;
        poll_.cycle = s.cycles;
        poll_.instructions = s.instructions;
        poll_.stores = s.stores;
        takeRegisters(poll_.registers);
        poll_.registersKnown = true;
        poll_.proven = false;
        poll_.round = Round{};
        return Poll::Running;
    }
    // Compared in place, and taken only when they differ: most looks of a waiting poll match. A
    // store since the last look leaves them unasked unless the round reads no memory.
    const bool asked = poll_.registersKnown && (s.stores == poll_.stores || poll_.round.readsNoMemory);
    const bool registersSame = asked && sameRegisters();
    bool same = registersSame && s.stores == poll_.stores;
    uint64_t period = s.cycles - poll_.cycle;
    uint64_t instructions = s.instructions - poll_.instructions;
    if (same) {
        poll_.round = Round{period, instructions, period == instructions + 2 && pc < ElfImage::kFlashEnd};
    } else if (registersSame && poll_.round.readsNoMemory) {
        same = true;
        period = poll_.round.cycles;
        instructions = poll_.round.instructions;
    } else {
        takeRegisters(poll_.registers);
        poll_.round = Round{};
    }
    poll_.cycle = s.cycles;
    poll_.instructions = s.instructions;
    poll_.stores = s.stores;
    poll_.registersKnown = true;
    poll_.proven = same;
    if (!same || period == 0) {
        return Poll::Repeated;
    }
    if (!timeline_.hasPendingEvents()) {
        return Poll::Stall;
    }
    // This read stands for the last one before the run stops: nothing changes before that.
    const uint64_t until = std::min(core_.runLimit(), timeline_.nextEventTime());
    if (until > s.cycles + period) {
        const uint64_t rounds = (until - 1 - s.cycles) / period;
        core_.fastForward(rounds * period, rounds * instructions);
        poll_.cycle = core_.cycles();
        poll_.instructions = core_.instructions();
        timeline_.advanceTo(core_.cycles());
    }
    return Poll::Repeated;
}

// The core runs on to each point where a step would decide (back at the start's general registers,
// a store, a bus access, an event), so the verdict and its cycle are those of stepping at most kMaxProbe
// instructions.
IdleDetector::Loop IdleDetector::probe(uint64_t until)
{
    const Registers start = registers();
    const uint64_t cycles = core_.cycles();
    const uint64_t instructions = core_.instructions();
    const uint64_t stores = core_.state().stores;
    const uint64_t reads = reads_;
    const bool valid = poll_.valid;
    const bool breakpoints = core_.debugStopsSet();
    uint64_t left = kMaxProbe;
    while (left > 0 && core_.cycles() < until) {
        if (breakpoints && core_.hasBreakpoint(core_.pc())) {
            return Loop{}; // the debugger stops there
        }
        const uint64_t before = core_.instructions();
        Loop loop;
        loop.event = core_.probe(until, left, start.r);
        if (loop.event != CoreEvent::None) {
            return loop;
        }
        if (core_.state().stores != stores || poll_.valid != valid || reads_ != reads) {
            return Loop{}; // it writes or reads the bus: not a loop of registers and flash
        }
        const uint64_t ran = core_.instructions() - before;
        if (ran == 0) {
            return Loop{}; // a stop request ended it
        }
        left -= std::min(ran, left);
        // The general registers first: they tell most rounds apart without taking the rest.
        if (core_.pc() == start.r[15] && core_.state().r == start.r && registers() == start) {
            return Loop{CoreEvent::None, true, core_.cycles() - cycles, core_.instructions() - instructions};
        }
    }
    return Loop{};
}

void IdleDetector::skip(const Loop& loop, uint64_t until)
{
    const uint64_t now = core_.cycles();
    if (!skips() || loop.cycles == 0 || until <= now + loop.cycles) {
        return;
    }
    const uint64_t rounds = (until - 1 - now) / loop.cycles;
    core_.fastForward(rounds * loop.cycles, rounds * loop.instructions);
}

} // namespace mulcon::sim
