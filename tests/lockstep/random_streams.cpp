#include "random_streams.h"

#include <algorithm>
#include <cstring>

#include "state_compare.h"

namespace mulcon::lockstep {

namespace {

using sim::CoreEvent;
using sim::FaultKind;

constexpr uint64_t kStreamsPerFlash = 2000;
// Unicorn 2.0.1 crashed (SIGSEGV in cpu_restore_state, from an unaligned LDRH) after about 3 M
// single steps of one engine, not from a fresh one with the same state: an engine lives for 1 M.
constexpr uint64_t kInstructionsPerEngine = 1'000'000;
constexpr int kStreamLength = 48;
constexpr size_t kMismatchesKept = 20;

const char* faultName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::None:
        return "none";
    case FaultKind::Undefined:
        return "Undefined";
    case FaultKind::InvalidState:
        return "InvalidState";
    case FaultKind::Unaligned:
        return "Unaligned";
    case FaultKind::NoExecute:
        return "NoExecute";
    case FaultKind::Unmapped:
        return "Unmapped";
    case FaultKind::BusError:
        return "BusError";
    case FaultKind::FlashWrite:
        return "FlashWrite";
    }
    return "?";
}

const char* refEventName(RefEvent event)
{
    switch (event) {
    case RefEvent::Executed:
        return "executed";
    case RefEvent::Fault:
        return "fault";
    case RefEvent::Svc:
        return "SVC";
    case RefEvent::Bkpt:
        return "BKPT";
    case RefEvent::ExceptionReturn:
        return "exception return";
    case RefEvent::Sleep:
        return "sleep";
    }
    return "?";
}

const char* coreEventName(CoreEvent event)
{
    switch (event) {
    case CoreEvent::None:
        return "executed";
    case CoreEvent::Fault:
        return "fault";
    case CoreEvent::Svc:
        return "SVC";
    case CoreEvent::Bkpt:
        return "BKPT";
    case CoreEvent::Breakpoint:
        return "breakpoint";
    case CoreEvent::Watchpoint:
        return "watchpoint";
    case CoreEvent::ExceptionReturn:
        return "exception return";
    case CoreEvent::Sleep:
        return "sleep";
    case CoreEvent::PriorityChange:
        return "priority change";
    case CoreEvent::Stopped:
        return "stopped";
    }
    return "?";
}

// Our bus errors are the reference's unmapped accesses: it has no peripherals here. A fetch from
// nowhere is the reference's fetch fault whether we call the place unmapped or never-execute; with
// EPSR.T = 0 it is either fault: the manual orders neither before the other.
bool sameFault(const StepCase& c)
{
    const FaultKind ours = c.ourFault.kind;
    const FaultKind theirs = c.theirStep.fault;
    const bool fetch = c.ourFault.address == c.before.r[15] || c.ourFault.address == c.before.r[15] + 2;
    return ours == theirs || (ours == FaultKind::BusError && theirs == FaultKind::Unmapped) ||
           (fetch && ours == FaultKind::Unmapped && theirs == FaultKind::NoExecute) ||
           (!c.before.thumb && ours == FaultKind::InvalidState && theirs == FaultKind::NoExecute);
}

} // namespace

RandomStreams::RandomStreams(uint64_t seed, std::span<const KnownDeviation> known)
    : random_(seed), known_(known), reference_(std::make_unique<UnicornReference>()),
      core_(sim::CoreMemory{flash_, UnicornReference::kRamBase, ram_, nullptr})
{
}

void RandomStreams::fillFlash()
{
    for (size_t at = 0; at + 4 <= flash_.size();) {
        const Encoding e = random_.next();
        for (const uint16_t half : {e.first, e.second}) {
            flash_[at] = static_cast<uint8_t>(half);
            flash_[at + 1] = static_cast<uint8_t>(half >> 8);
            at += 2;
            if (!e.wide) {
                break;
            }
        }
    }
    std::copy(flash_.begin(), flash_.end(), reference_->flash().begin());
    core_.codeChanged(0, UnicornReference::kFlashSize);
    reference_->codeChanged(0, UnicornReference::kFlashSize);
}

void RandomStreams::startStream()
{
    for (uint8_t& byte : ram_) {
        byte = static_cast<uint8_t>(random_.word());
    }
    std::copy(ram_.begin(), ram_.end(), reference_->ram().begin());
    core_.codeChanged(UnicornReference::kRamBase, UnicornReference::kRamSize);
    reference_->codeChanged(UnicornReference::kRamBase, UnicornReference::kRamBase + UnicornReference::kRamSize);

    sim::CpuCore::State s;
    for (size_t i = 0; i < 13; ++i) {
        s.r[i] = random_.operand();
    }
    const auto stack = [this] {
        return (UnicornReference::kRamBase + 64 + random_.below(UnicornReference::kRamSize - 128)) & ~3u;
    };
    s.r[13] = stack();
    s.otherSp = stack();
    s.r[14] = random_.operand();
    // Code in flash mostly, sometimes in RAM.
    s.r[15] = random_.chance(90) ? random_.below(UnicornReference::kFlashSize - 64) & ~1u
                                 : (UnicornReference::kRamBase + random_.below(UnicornReference::kRamSize - 64)) & ~1u;
    s.n = random_.chance(50);
    s.z = random_.chance(50);
    s.c = random_.chance(50);
    s.v = random_.chance(50);
    s.primask = random_.chance(50);
    // Handler mode always runs on the main stack; nPRIV stays clear, which the reference (a
    // Cortex-M0, without the unprivileged extension) cannot hold.
    s.ipsr = random_.chance(80) ? 0 : 2 + random_.below(46);
    s.control = s.ipsr == 0 && random_.chance(50) ? 2u : 0u;
    core_.setState(s);
    reference_->setState(s);
}

Encoding RandomStreams::encodingAt(uint32_t pc) const
{
    const auto half = [this](uint32_t address) -> uint16_t {
        if (address < flash_.size() - 1) {
            return static_cast<uint16_t>(flash_[address] | flash_[address + 1] << 8);
        }
        const uint32_t offset = address - UnicornReference::kRamBase;
        if (offset < ram_.size() - 1) {
            return static_cast<uint16_t>(ram_[offset] | ram_[offset + 1] << 8);
        }
        return 0;
    };
    const uint16_t first = half(pc);
    const bool wide = isWidePrefix(first);
    return Encoding{first, wide ? half(pc + 2) : uint16_t{0}, wide};
}

// Empty when the two agree, else what differs.
std::string RandomStreams::judge(const StepCase& c) const
{
    const RefEvent theirs = c.theirStep.event;
    const auto states = [&] { return stateDifferences(c.ours, c.theirs); };
    switch (c.ourEvent) {
    case CoreEvent::None:
    case CoreEvent::PriorityChange:
        if (theirs != RefEvent::Executed) {
            break;
        }
        if (std::string d = states(); !d.empty()) {
            return d;
        }
        return ramDifferences(ram_, reference_->ram(), UnicornReference::kRamBase);
    case CoreEvent::Fault: {
        if (theirs != RefEvent::Fault || !sameFault(c)) {
            break;
        }
        // A faulting instruction changes nothing.
        if (std::string d = stateDifferences(c.ours, c.before); !d.empty()) {
            return "changed by the faulting instruction: " + d;
        }
        return {};
    }
    case CoreEvent::Svc:
        if (theirs != RefEvent::Svc) {
            break;
        }
        return states();
    case CoreEvent::Bkpt:
        if (theirs != RefEvent::Bkpt) {
            break;
        }
        return states();
    case CoreEvent::Sleep:
        if (theirs != RefEvent::Sleep && theirs != RefEvent::Executed) {
            break;
        }
        return c.ours.r[15] == c.before.r[15] + 2 ? std::string{} : "PC after the sleep " + hex32(c.ours.r[15]);
    case CoreEvent::ExceptionReturn: {
        if (theirs != RefEvent::ExceptionReturn) {
            break;
        }
        // PC and EPSR.T are the unstacking's to set.
        sim::CpuCore::State ours = c.ours;
        ours.r[15] = c.theirs.r[15];
        ours.thumb = c.theirs.thumb;
        std::string d = stateDifferences(ours, c.theirs);
        if ((c.ourExcReturn | 1u) != (c.theirs.r[15] | 1u)) {
            d += " EXC_RETURN " + hex32(c.ourExcReturn) + " / " + hex32(c.theirs.r[15]);
        }
        return d;
    }
    default:
        break;
    }
    return std::string(coreEventName(c.ourEvent)) + (c.ourEvent == CoreEvent::Fault ? " " : "") +
           (c.ourEvent == CoreEvent::Fault ? faultName(c.ourFault.kind) : "") + " / " + refEventName(theirs) +
           (theirs == RefEvent::Fault ? std::string(" ") + faultName(c.theirStep.fault) : "") + " (" +
           c.theirStep.detail + "), PC " + hex32(c.ours.r[15]) + " / " + hex32(c.theirs.r[15]);
}

void RandomStreams::record(StreamReport& report, const StepCase& c)
{
    for (const KnownDeviation& d : known_) {
        if (d.applies(c)) {
            ++report.deviations[d.name];
            return;
        }
    }
    ++report.mismatches;
    if (report.firstMismatches.size() < kMismatchesKept) {
        report.firstMismatches.push_back(encodingText(c.encoding.first, c.encoding.second, c.encoding.wide) + " at " +
                                         hex32(c.before.r[15]) + ": " + c.difference + "; from " + stateText(c.before));
    }
}

bool RandomStreams::stepBoth(StreamReport& report)
{
    StepCase c;
    c.before = core_.state();
    c.encoding = encodingAt(c.before.r[15]);
    if (unpredictable(c.encoding.first, c.encoding.second)) { // random RAM holds any encoding
        ++report.endings["UNPREDICTABLE encoding"];
        return false;
    }
    c.ourEvent = core_.step();
    c.ourFault = core_.fault();
    c.ourExcReturn = core_.excReturn();
    c.ours = core_.state();
    c.theirStep = reference_->step();
    c.theirs = reference_->state();
    ++report.instructions;
    c.difference = judge(c);
    if (!c.difference.empty()) {
        record(report, c);
        return false;
    }
    switch (c.ourEvent) {
    case CoreEvent::None:
    case CoreEvent::PriorityChange:
        return true;
    case CoreEvent::Fault:
        ++report.endings[std::string("fault ") + faultName(c.ourFault.kind)];
        return false;
    default:
        ++report.endings[coreEventName(c.ourEvent)];
        return false;
    }
}

StreamReport RandomStreams::run(uint64_t instructions)
{
    StreamReport report;
    uint64_t engineStart = 0;
    while (report.instructions < instructions) {
        if (report.instructions - engineStart >= kInstructionsPerEngine) {
            reference_ = std::make_unique<UnicornReference>();
            engineStart = report.instructions;
            fillFlash();
        } else if (report.streams % kStreamsPerFlash == 0) {
            fillFlash();
        }
        startStream();
        ++report.streams;
        int steps = 0;
        while (steps++ < kStreamLength && stepBoth(report)) {
        }
        if (steps > kStreamLength) {
            ++report.endings["length reached"];
        }
    }
    return report;
}

} // namespace mulcon::lockstep
