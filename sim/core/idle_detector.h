// Where the firmware only waits: a poll that reads the same peripheral value again with nothing else
// changed, and a loop that touches only registers and flash. Both repeat exactly until an event
// changes the device, so whole rounds of them are skipped up to the next event; with no event to
// come the poll is a stall, and the loop a halt when no exception can interrupt it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "console_bridge.h"
#include "cpu_core.h"
#include "elf_image.h"
#include "poll_round.h"
#include "timeline.h"

namespace mulcon::sim {

class IdleDetector {
  public:
    // The words of the core's state its registers lie in (the general registers, the other SP,
    // CONTROL, IPSR and the flags as the core keeps them, not composed into an xPSR), as they lie
    // there: taken at every new poll and compared a word at a time, the bytes of no register
    // (padding, the event register) masked.
    static constexpr size_t kImageWords = 12;
    using RegisterImage = std::array<uint64_t, kImageWords>;
    // A round of a poll between two of its looks, measured with no store in between.
    struct Round {
        uint64_t cycles = 0;
        uint64_t instructions = 0;
        bool readsNoMemory = false; // its look and its branch back are its only two-cycle steps
    };
    // The last poll seen: part of the machine's state, so that a run restored to a point inside a
    // waiting loop finds and skips its rounds as the run that was there.
    struct PollState {
        bool valid = false;
        uint32_t pc = 0, address = 0, value = 0;
        // Where the last round began, and its registers: kept only while rounds are skipped.
        uint64_t cycle = 0, instructions = 0, stores = 0;
        RegisterImage registers{};
        bool registersKnown = false; // the round's start above is valid
        bool proven = false;         // the last read ended a round that repeats: same registers, no store
        Round round;                 // ... that round, while proven
    };
    enum class Poll : uint8_t {
        Running,  // nothing to say (or rounds were skipped)
        Repeated, // the same look again with nothing changed: the firmware waits
        Stall,    // ... and no event will ever come
    };
    struct Loop {
        CoreEvent event = CoreEvent::None; // not None: the probe ran into it, the run loop settles it
        bool found = false;
        uint64_t cycles = 0; // of one round
        uint64_t instructions = 0;
    };

    // Instructions a loop round may have to be found by a probe.
    static constexpr uint64_t kMaxProbe = 64;

    IdleDetector(CpuCore& core, model::Timeline& timeline) : core_(core), timeline_(timeline) {}

    void setFastForward(bool enabled)
    {
        fastForward_ = enabled;
        skips_ = fastForward_ && skipping_;
    }
    // Skipping needs every instruction to run: a debugger's breakpoints and watchpoints.
    void setSkipping(bool allowed)
    {
        skipping_ = allowed;
        skips_ = fastForward_ && skipping_;
    }
    // Rounds of a loop are skipped (fast-forward on, no debugger's stops).
    bool skips() const { return skips_; }
    // The flash, whose code can prove a poll's round at its first repeat (see noteSkippable), and
    // the console, which tells a repeat that waits for input (left as it was: the run stops there);
    // none: only a second repeat proves a round. The code changed: what it proved no longer holds.
    void setCode(std::span<const uint8_t> flash, const ConsoleBridge* console)
    {
        flash_ = flash;
        console_ = console;
        forgetCode();
    }
    void forgetCode() { code_ = KnownRound{}; }
    // Whether a round may be proven at its first repeat: only where no observer is told the rounds
    // run and skipped one by one (the fewer rounds run are counted as the run would count them).
    void setProvingEarly(bool allowed) { provingEarly_ = allowed; }

    // After each peripheral read of the instruction at `pc`, at the core's current cycle.
    Poll noteRead(uint32_t pc, uint32_t address, uint32_t value)
    {
        if (skips()) {
            return noteSkippable(pc, address, value);
        }
        // Nothing is skipped: the registers are not compared, so they are not copied either, nor
        // the cycle and counts a skip would take its period from. A look repeated leaves the poll
        // as it was, so a read the core repeats without the bus changes nothing here.
        ++reads_;
        poll_.registersKnown = false;
        poll_.proven = false;
        if (samePoll(pc, address, value)) {
            return Poll::Repeated;
        }
        poll_.valid = true;
        poll_.pc = pc;
        poll_.address = address;
        poll_.value = value;
        return Poll::Running;
    }
    // Anything else that changes what a poll could see: a peripheral write, an exception.
    void forget() { poll_.valid = false; }
    // An exception is entered or returns: a proven poll whose round reads no memory stays known
    // (see noteSkippable); any other is forgotten.
    void exceptionTaken()
    {
        if (!skips() || !poll_.proven || !poll_.round.readsNoMemory) {
            forget();
        }
    }
    // The core runs a round of the last poll, proven to repeat, and stored nothing since its read
    // (so no exception came in between, whose handler may also have resumed elsewhere): it goes on
    // to that read again (or to the run's end) with no other bus access, so a probe there would only
    // stop at it.
    bool inProvenRound() const
    {
        return skips() && poll_.valid && poll_.proven && core_.state().stores == poll_.stores;
    }

    // Runs the core (while before `until`) to find a loop that comes back to the same registers
    // without a write or a bus access.
    Loop probe(uint64_t until);
    // Skips whole rounds of `loop` up to just before `until`.
    void skip(const Loop& loop, uint64_t until);

    void reset() { poll_ = PollState{}; }
    const PollState& pollState() const { return poll_; }
    void setPollState(const PollState& poll) { poll_ = poll; }

  private:
    // The same instruction read the same value at the same address last time.
    bool samePoll(uint32_t pc, uint32_t address, uint32_t value) const
    {
        return poll_.valid && poll_.pc == pc && poll_.address == address && poll_.value == value;
    }
    // Inline: every new poll takes them.
    [[gnu::always_inline]] void takeImage(RegisterImage& into) const;
    // The core's registers are those of `image`, in the bytes `mask` covers.
    [[gnu::always_inline]] bool sameRegisters(const RegisterImage& image, const RegisterImage& mask) const;
    Poll noteSkippable(uint32_t pc, uint32_t address, uint32_t value);
    Loop probeRounds(uint64_t until);
    bool provenAtFirstRepeat(uint32_t pc, uint32_t address, uint64_t period, uint64_t instructions);
    // What the code proved of the last poll's round: the image bytes its next look depends on.
    struct KnownRound {
        uint32_t pc = 0;
        uint64_t instructions = 0; // 0: none
        PollRound round;
        RegisterImage compared{};
    };
    const KnownRound& knownRound(uint32_t pc, uint64_t instructions);

    CpuCore& core_;
    model::Timeline& timeline_;
    uint64_t reads_ = 0; // every read noted, for a probe to see one
    bool fastForward_ = true;
    bool skipping_ = true;
    bool skips_ = true; // both of the above: asked at every read
    bool provingEarly_ = true;
    bool probing_ = false; // a probe runs: its reads are left to prove as they did
    std::span<const uint8_t> flash_;
    const ConsoleBridge* console_ = nullptr;
    KnownRound code_;
    PollState poll_;
};

} // namespace mulcon::sim
