#include "machine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mulcon::sim {
namespace {

constexpr uint32_t kFsec = 0x40C;

bool inFlash(uint32_t address, size_t size)
{
    return address < ElfImage::kFlashEnd && size <= ElfImage::kFlashEnd - address;
}

bool inRam(uint32_t address, size_t size)
{
    return address >= ElfImage::kRamBase && address <= ElfImage::kRamEnd && size <= ElfImage::kRamEnd - address;
}

} // namespace

// ---- Construction and reset ---------------------------------------------------------------------

Machine::Machine(ElfImage image)
    : image_(std::move(image)), exceptions_(device_.scb(), device_.nvic()),
      bus_(core_, device_, clock_, idle_, console_),
      core_(CoreMemory{device_.flash(), ElfImage::kRamBase, ram_, &bus_}), unit_(core_, exceptions_),
      idle_(core_, device_.timeline()), console_(device_.lpuart0()),
      debug_(core_, device_.flash(), ElfImage::kRamBase, ram_), clock_(core_, device_.timeline(), device_.clocks()),
      loop_(*this,
            RunLoop::Parts{image_, core_, device_, exceptions_, unit_, bus_, idle_, console_, observers_, clock_})
{
    for (const Segment& segment : image_.segments()) {
        if (inFlash(segment.address, segment.bytes.size())) {
            std::copy(segment.bytes.begin(), segment.bytes.end(), device_.flash().begin() + segment.address);
        }
    }
    device_.scb().setResetRequestHandler([this] { loop_.requestReset(); });
    powerOn();
    reset();
}

Machine::~Machine() = default;

void Machine::powerOn()
{
    ram_.fill(kRamFill);
    for (const Segment& segment : image_.segments()) {
        if (inRam(segment.address, segment.bytes.size())) {
            std::copy(segment.bytes.begin(), segment.bytes.end(),
                      ram_.begin() + (segment.address - ElfImage::kRamBase));
        }
    }
}

bool Machine::secured() const
{
    return (device_.flash()[kFsec] & 3u) != 2u;
}

void Machine::reset()
{
    clock_.restart();
    instructionsBefore_ += core_.instructions();
    device_.reset();
    exceptions_.reset();

    uint32_t sp = 0;
    uint32_t pc = 0;
    core_.readWord(0, sp);
    core_.readWord(4, pc);
    CpuCore::State state;
    initialSp_ = sp & ~3u;
    state.r[13] = initialSp_;
    state.r[14] = 0xFFFFFFFFu;
    state.r[15] = pc & ~1u;
    state.thumb = (pc & 1u) != 0; // without the Thumb bit the first instruction faults
    core_.setState(state);
    core_.codeChanged(0, ElfImage::kFlashEnd);
    core_.codeChanged(ElfImage::kRamBase, kRamSize);
    idle_.reset();
    loop_.codeChanged();
    loop_.reset();
}

// ---- Snapshots ----------------------------------------------------------------------------------

// The wired parts are copied whole once, the first time: copies wired to this machine's device.
Machine::Snapshot::Snapshot(const Machine& m)
    : owner(&m), sim(m.device_.sim()), smc(m.device_.smc()), osc(m.device_.osc()), mcg(m.device_.mcg()),
      porta(m.device_.porta()), portb(m.device_.portb()), lpuart0(m.device_.lpuart0()), systick(m.device_.systick()),
      scb(m.device_.scb()), nvic(m.device_.nvic()), exceptions(m.exceptions_)
{
    m.saveUnwired(*this);
}

template <class M, class S, class F> void Machine::eachWiredPart(M& m, S& s, F f)
{
    f(s.sim, m.device_.sim());
    f(s.smc, m.device_.smc());
    f(s.osc, m.device_.osc());
    f(s.mcg, m.device_.mcg());
    f(s.porta, m.device_.porta());
    f(s.portb, m.device_.portb());
    f(s.lpuart0, m.device_.lpuart0());
    f(s.systick, m.device_.systick());
    f(s.scb, m.device_.scb());
    f(s.nvic, m.device_.nvic());
    f(s.exceptions, m.exceptions_);
}

void Machine::saveUnwired(Snapshot& into) const
{
    into.core = core_.state();
    into.ram = ram_;
    into.timeline = device_.timeline();
    into.poll = idle_.pollState();
    into.counters = {clock_.counters(), instructionsBefore_, loop_.exceptionsTaken(),
                     initialSp_,        loop_.lastFault(),   console_.inputEnded()};
}

void Machine::checkOwner(const Snapshot& snapshot) const
{
    if (snapshot.owner != this) {
        throw std::invalid_argument("a snapshot belongs to the machine that took it");
    }
}

void Machine::snapshot(Snapshot& into) const
{
    checkOwner(into);
    eachWiredPart(*this, into, [](auto& saved, const auto& live) { saved.assignState(live); });
    saveUnwired(into);
}

void Machine::restore(const Snapshot& s)
{
    checkOwner(s);
    core_.setState(s.core);
    ram_ = s.ram;
    core_.codeChanged(ElfImage::kRamBase, kRamSize);
    device_.timeline() = s.timeline; // assigned: its events keep the room they had
    eachWiredPart(*this, s, [](const auto& saved, auto& live) { live.assignState(saved); });
    clock_.setCounters(s.counters.clock);
    instructionsBefore_ = s.counters.instructionsBefore;
    initialSp_ = s.counters.initialSp;
    console_.setInputEnded(s.counters.inputEnded);
    loop_.restore(s.counters.exceptionsTaken, s.counters.fault);
    idle_.setPollState(s.poll);
    bus_.clear();
}

// ---- Settings -----------------------------------------------------------------------------------

void Machine::addObserver(CoreObserver* observer)
{
    observers_.add(observer);
    loop_.attachObservers();
}

void Machine::removeObserver(CoreObserver* observer)
{
    observers_.remove(observer);
    loop_.attachObservers();
}

void Machine::setObserver(CoreObserver* observer)
{
    observers_.clear();
    if (observer != nullptr) {
        observers_.add(observer);
    }
    loop_.attachObservers();
}

void Machine::setNoticeSink(std::function<void(const std::string&)> sink)
{
    console_.setNoticeSink(sink);
    device_.setNoticeSink(std::move(sink));
}

void Machine::requestStop()
{
    clock_.requestStop();
    console_.interrupt();
}

// ---- Figures ----------------------------------------------------------------------------------

MachineStats Machine::stats() const
{
    MachineStats s;
    s.cycles = cycles();
    s.instructions = instructionsBefore_ + core_.instructions();
    s.seconds = clock_.seconds();
    s.exceptions = loop_.exceptionsTaken();
    s.initialSp = initialSp_;
    // Free RAM still holds the power-on fill where the stack never reached.
    const uint32_t bottom = image_.ramInUseEnd();
    if (bottom < initialSp_ && inRam(bottom, initialSp_ - bottom)) {
        // Eight bytes at a time up to the word that holds the first one not the fill.
        constexpr uint64_t kFillWord = 0x0101010101010101u * kRamFill;
        uint32_t at = bottom;
        for (uint64_t word = 0; initialSp_ - at >= sizeof word; at += sizeof word) {
            std::memcpy(&word, &ram_[at - ElfImage::kRamBase], sizeof word);
            if (word != kFillWord) {
                break;
            }
        }
        for (; at < initialSp_; ++at) {
            if (ram_[at - ElfImage::kRamBase] != kRamFill) {
                s.stackLowWater = at;
                break;
            }
        }
    }
    const model::Lpuart& uart = device_.lpuart0();
    s.uartBytesIn = uart.bytesReceived();
    s.uartBytesOut = uart.bytesTransmitted();
    s.uartOverruns = uart.overruns();
    return s;
}

} // namespace mulcon::sim
