#include "idle_detector.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace mulcon::sim {

namespace {

using State = CpuCore::State;
constexpr size_t kImageBytes = IdleDetector::kImageWords * sizeof(uint64_t);
static_assert(kImageBytes <= sizeof(State) && kImageBytes % 16 == 0);

// The bytes of the image from `offset` on, ones where `covered`, zeros where not.
constexpr void setBytes(IdleDetector::RegisterImage& mask, size_t offset, size_t size, bool covered)
{
    for (size_t byte = offset; byte < offset + size; ++byte) {
        const uint64_t ones = uint64_t{0xFF} << (byte % 8 * 8);
        mask[byte / 8] = covered ? mask[byte / 8] | ones : mask[byte / 8] & ~ones;
    }
}

// Ones over the bytes of each register the poll compares, zeros over everything else.
constexpr IdleDetector::RegisterImage imageMask()
{
    IdleDetector::RegisterImage mask{};
    const auto cover = [&mask](size_t offset, size_t size) { setBytes(mask, offset, size, true); };
    cover(offsetof(State, r), sizeof(State::r));
    cover(offsetof(State, otherSp), sizeof(State::otherSp));
    cover(offsetof(State, control), sizeof(State::control));
    cover(offsetof(State, ipsr), sizeof(State::ipsr));
    cover(offsetof(State, n), sizeof(bool));
    cover(offsetof(State, z), sizeof(bool));
    cover(offsetof(State, c), sizeof(bool));
    cover(offsetof(State, v), sizeof(bool));
    cover(offsetof(State, thumb), sizeof(bool));
    cover(offsetof(State, primask), sizeof(bool));
    return mask;
}

// Every register lies within the image, none over another.
static_assert([] {
    const IdleDetector::RegisterImage mask = imageMask();
    size_t bytes = 0;
    for (const uint64_t word : mask) {
        bytes += static_cast<size_t>(__builtin_popcountll(word)) / 8;
    }
    return bytes == sizeof(State::r) + 3 * sizeof(uint32_t) + 6 * sizeof(bool);
}());

constexpr IdleDetector::RegisterImage kImageMask = imageMask();

// Whole rounds of `period` in `cycles`: a 32-bit division where both fit, as nearly every wait's
// do (a 64-bit one takes several times as long).
uint64_t roundsBefore(uint64_t cycles, uint64_t period)
{
    if ((cycles | period) <= UINT32_MAX) {
        return static_cast<uint32_t>(cycles) / static_cast<uint32_t>(period);
    }
    return cycles / period;
}

// A round of one cycle more than instructions for its look and one for its branch back, in flash:
// one straight stretch of code that reads no memory (see noteSkippable).
bool straightInFlash(uint32_t pc, uint64_t period, uint64_t instructions)
{
    return period == instructions + 2 && pc < ElfImage::kFlashEnd;
}

} // namespace

inline void IdleDetector::takeImage(RegisterImage& into) const
{
    std::memcpy(into.data(), &core_.state(), kImageBytes);
}

inline bool IdleDetector::sameRegisters(const RegisterImage& image, const RegisterImage& compared) const
{
    // Two words at a time, not a memcmp call (which the fuzz target's runtime intercepts and
    // records at every poll); the fixed-size copies compile to loads.
    using Lanes = uint64_t __attribute__((vector_size(16))); // two lanes: one OR tells them all
    const auto lane = [](const void* words) {
        Lanes v;
        std::memcpy(&v, words, sizeof v);
        return v;
    };
    const auto* now = reinterpret_cast<const unsigned char*>(&core_.state());
    const auto* was = reinterpret_cast<const unsigned char*>(image.data());
    const auto* mask = reinterpret_cast<const unsigned char*>(compared.data());
    Lanes differ{};
#pragma GCC unroll 8
    for (size_t at = 0; at < kImageBytes; at += sizeof(Lanes)) {
        differ |= (lane(now + at) ^ lane(was + at)) & lane(mask + at);
    }
    return (differ[0] | differ[1]) == 0;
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
        takeImage(poll_.registers);
        poll_.registersKnown = true;
        poll_.proven = false;
        poll_.round = Round{};
        return Poll::Running;
    }
    // Compared in place, and taken only when they differ: most looks of a waiting poll match. A
    // store since the last look leaves them unasked unless the round reads no memory.
    const bool asked = poll_.registersKnown && (s.stores == poll_.stores || poll_.round.readsNoMemory);
    const bool registersSame = asked && sameRegisters(poll_.registers, kImageMask);
    bool same = registersSame && s.stores == poll_.stores;
    uint64_t period = s.cycles - poll_.cycle;
    uint64_t instructions = s.instructions - poll_.instructions;
    if (same) {
        poll_.round = Round{period, instructions, straightInFlash(pc, period, instructions)};
    } else if (registersSame && poll_.round.readsNoMemory) {
        same = true;
        period = poll_.round.cycles;
        instructions = poll_.round.instructions;
    } else if (poll_.registersKnown && s.stores == poll_.stores &&
               provenAtFirstRepeat(pc, address, period, instructions)) {
        same = true;
    } else {
        takeImage(poll_.registers);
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
        const uint64_t rounds = roundsBefore(until - 1 - s.cycles, period);
        // The round's start from the sums, not read back from the core: just written there.
        poll_.cycle += rounds * period;
        poll_.instructions += rounds * instructions;
        core_.fastForward(rounds * period, rounds * instructions);
        timeline_.advanceTo(poll_.cycle);
    }
    return Poll::Repeated;
}

// The first repeat of a poll: the round from its first look (no store, the same value) came back
// to registers that differ only where its code overwrites what it found, a straight round in flash.
// From here it runs exactly as the round just run (its reads are the same), so this look is a round
// of it again, as the next look would prove by comparing: rounds are skipped from here, to the same
// point. Only where that next look would skip (events to come, rounds to skip), as it would not wait
// for input there, and outside probes; the one round now skipped that the run would have run
// has its branch back counted.
bool IdleDetector::provenAtFirstRepeat(uint32_t pc, uint32_t address, uint64_t period, uint64_t instructions)
{
    if (!provingEarly_ || probing_ || console_ == nullptr || !straightInFlash(pc, period, instructions) ||
        !timeline_.hasPendingEvents() || console_->awaitingInput(ConsoleBridge::readsRdrfOnly(address))) {
        return false;
    }
    const uint64_t until = std::min(core_.runLimit(), timeline_.nextEventTime());
    if (until <= core_.cycles() + period) {
        return false;
    }
    const KnownRound& known = knownRound(pc, instructions);
    if (!known.round.known || !sameRegisters(poll_.registers, known.compared)) {
        return false;
    }
    takeImage(poll_.registers);
    poll_.round = Round{period, instructions, true};
    core_.countSkippedBranch(known.round.branch, pc);
    return true;
}

const IdleDetector::KnownRound& IdleDetector::knownRound(uint32_t pc, uint64_t instructions)
{
    if (code_.instructions == instructions && code_.pc == pc) {
        return code_;
    }
    code_ = KnownRound{pc, instructions, pollRound(flash_, pc, instructions), kImageMask};
    const auto uncover = [this](size_t offset, size_t size) { setBytes(code_.compared, offset, size, false); };
    const uint32_t overwritten = code_.round.overwritten;
    for (size_t i = 0; i < 15; ++i) {
        if ((overwritten & (1u << i)) != 0) {
            uncover(offsetof(State, r) + i * sizeof(uint32_t), sizeof(uint32_t));
        }
    }
    const std::pair<uint32_t, size_t> flags[] = {{PollRound::kN, offsetof(State, n)},
                                                 {PollRound::kZ, offsetof(State, z)},
                                                 {PollRound::kC, offsetof(State, c)},
                                                 {PollRound::kV, offsetof(State, v)}};
    for (const auto& [place, offset] : flags) {
        if ((overwritten & place) != 0) {
            uncover(offset, sizeof(bool));
        }
    }
    return code_;
}

// The core runs on to each point where a step would decide (back at the start's general registers,
// a store, a bus access, an event), so the verdict and its cycle are those of stepping at most kMaxProbe
// instructions.
IdleDetector::Loop IdleDetector::probe(uint64_t until)
{
    probing_ = true;
    const Loop loop = probeRounds(until);
    probing_ = false;
    return loop;
}

IdleDetector::Loop IdleDetector::probeRounds(uint64_t until)
{
    const std::array<uint32_t, 16> start = core_.state().r;
    RegisterImage image;
    takeImage(image);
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
        loop.event = core_.probe(until, left, start);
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
        if (core_.pc() == start[15] && core_.state().r == start && sameRegisters(image, kImageMask)) {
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
    const uint64_t rounds = roundsBefore(until - 1 - now, loop.cycles);
    core_.fastForward(rounds * loop.cycles, rounds * loop.instructions);
}

} // namespace mulcon::sim
