#include "image_fuzzer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>

#include "dialogue_oracle.h"
#include "serial_port.h"

namespace mulcon::fuzz {
namespace {

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

// The far end of the console for one input after another: reads the input where it lies and keeps
// the output, after what came before the run, in a buffer that stays allocated from run to run.
class ImageFuzzer::InputPort final : public sim::SerialPort {
  public:
    void start(std::span<const uint8_t> input, const std::string& before)
    {
        input_ = input;
        output_.assign(before);
    }
    sim::ReadResult read(int timeoutMs) override
    {
        (void)timeoutMs;
        if (input_.empty()) {
            return {sim::ReadStatus::End};
        }
        const uint8_t byte = input_.front();
        input_ = input_.subspan(1);
        return {sim::ReadStatus::Byte, byte};
    }
    void write(uint8_t byte) override { output_.push_back(static_cast<char>(byte)); }
    void interrupt() override {}
    bool interactive() const override { return false; }
    const std::string& output() const { return output_; }

  private:
    std::span<const uint8_t> input_;
    std::string output_;
};

// The firmware's control flow as edges: taken branches and the exceptions taken. Where an
// exception came in and where its return resumed is wherever the tick found the core, which says
// nothing about the input; those would only flood the corpus with inputs that differ in timing.
// A branch costs a hash, a counter and a bit, inline: it happens every few guest instructions.
class ImageFuzzer::EdgeCounter final : public sim::CoreObserver {
  public:
    static constexpr uint32_t kExceptionEntry = 0xFFFFFFFFu; // no instruction's address

    EdgeCounter(std::span<uint8_t> counters, Figures& figures) : counters_(counters), figures_(figures)
    {
        if (!std::has_single_bit(counters.size()) || counters.size() > kSeenWords * 64) {
            throw std::invalid_argument("the edge counters are not a power of two up to 65536 long");
        }
    }
    bool wantsInstructions() const override { return false; }
    bool wantsBusAccesses() const override { return false; }
    void branchTaken(uint32_t from, uint32_t to, sim::BranchKind kind) override
    {
        if (kind != sim::BranchKind::ExceptionReturn) {
            note(from, to);
        }
    }
    void exceptionEntered(uint32_t number, uint32_t returnAddress) override
    {
        (void)returnAddress;
        note(kExceptionEntry, number);
    }
    void loopSkipped(uint32_t pc, uint64_t cycles, uint64_t instructions) override
    {
        (void)pc, (void)cycles;
        figures_.skipped += instructions;
    }

    uint64_t edges() const { return edges_; }

  private:
    // The distinct edges so far are looked up only when an edge is new to this run's counters.
    void note(uint32_t from, uint32_t to)
    {
        const uint32_t hash = (from * 0x9E3779B1u) ^ (to * 0x85EBCA77u) ^ (to >> 15);
        const size_t slot = hash & (counters_.size() - 1);
        uint8_t& counter = counters_[slot];
        if (counter == 0) [[unlikely]] {
            uint64_t& word = seen_[slot / 64];
            const uint64_t bit = uint64_t{1} << (slot % 64);
            edges_ += (word & bit) == 0;
            word |= bit;
        }
        counter = static_cast<uint8_t>(counter + (counter != 0xFF));
    }

    static constexpr size_t kSeenWords = (1u << 16) / 64; // the most counters the fuzz target has
    std::span<uint8_t> counters_;
    Figures& figures_;
    std::array<uint64_t, kSeenWords> seen_{};
    uint64_t edges_ = 0;
};

ImageFuzzer::ImageFuzzer(const std::string& imagePath, std::span<uint8_t> counters)
    : machine_(std::make_unique<sim::Machine>(sim::ElfImage::load(imagePath))), port_(std::make_unique<InputPort>()),
      edgeCounter_(counters.empty() ? nullptr : std::make_unique<EdgeCounter>(counters, figures_))
{
    port_->start({}, "");
    machine_->setSerialPort(port_.get());
    const sim::Stop boot = machine_->run();
    machine_->setSerialPort(nullptr);
    if (boot.kind != sim::StopKind::EndOfInput) {
        throw std::runtime_error("the image does not reach its first prompt: " + boot.reason);
    }
    bootOutput_ = port_->output();
    bootCycles_ = machine_->cycles();

    // RAM that no correct run changes once the firmware waits at its first prompt.
    const sim::ElfImage& image = machine_->image();
    const auto symbol = [&image](const char* name) {
        const std::optional<uint32_t> value = image.layoutSymbol(name);
        if (!value) {
            throw std::runtime_error(std::string("the image defines no ") + name);
        }
        return *value;
    };
    const uint32_t vectors = symbol("__VECTOR_RAM");
    const uint32_t bssEnd = symbol("__END_BSS");
    for (const auto& [first, end, what] :
         {std::tuple{vectors, vectors + symbol("__RAM_VECTOR_TABLE_SIZE_BYTES"), "the RAM vector table"},
          std::tuple{bssEnd, image.ramInUseEnd(), "the heap or the stack reservation behind .bss"}}) {
        Region region{first, std::vector<uint8_t>(end > first ? end - first : 0), what};
        machine_->readMemory(first, region.bytes);
        untouched_.push_back(std::move(region));
    }
    machine_->setObserver(edgeCounter_.get()); // none: nothing is told
    if (edgeCounter_) {
        // The core's branches straight to the counter, not through the machine's list of one: the
        // run loop still tells the list of the exceptions.
        machine_->core().setObserver(edgeCounter_.get());
    }
    snapshot_ = std::make_unique<sim::Machine::Snapshot>(machine_->snapshot());
    snapshotInstructions_ = machine_->stats().instructions;
}

ImageFuzzer::~ImageFuzzer() = default;

uint64_t ImageFuzzer::edges() const
{
    return edgeCounter_ ? edgeCounter_->edges() : 0;
}

std::string ImageFuzzer::checkMemory() const
{
    for (const Region& region : untouched_) {
        std::array<uint8_t, 64> now;
        for (size_t at = 0; at < region.bytes.size(); at += now.size()) {
            const size_t size = std::min(now.size(), region.bytes.size() - at);
            const uint32_t address = region.address + static_cast<uint32_t>(at);
            machine_->readMemory(address, std::span(now).first(size));
            const auto [was, is] = std::mismatch(region.bytes.begin() + static_cast<ptrdiff_t>(at),
                                                 region.bytes.begin() + static_cast<ptrdiff_t>(at + size), now.begin());
            if (is != now.begin() + static_cast<ptrdiff_t>(size)) {
                return "RAM at " + hex(address + static_cast<uint32_t>(is - now.begin())) + " in " + region.what +
                       " was written";
            }
        }
    }
    return "";
}

std::string ImageFuzzer::run(std::span<const uint8_t> input)
{
    if (input.empty()) {
        return "";
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    machine_->restore(*snapshot_);
    // The device's log of guest errors is no state of the machine: it goes on across restores.
    const size_t errorsBefore = machine_->device().guestErrors().size();
    port_->start(input.subspan(1), bootOutput_);
    machine_->setSerialPort(port_.get());
    machine_->setInputTiming((input[0] & 1u) != 0 ? model::InputTiming::LineRate : model::InputTiming::OnDemand);
    machine_->setCycleLimit(bootCycles_ + budget(input.size()));
    const Clock::time_point restored = Clock::now();
    const sim::Stop stop = machine_->run();
    machine_->setSerialPort(nullptr);
    const Clock::time_point ran = Clock::now();

    const sim::MachineStats stats = machine_->stats();
    const uint64_t cycles = stats.cycles - bootCycles_;
    ++figures_.runs;
    figures_.cycles += cycles;
    figures_.instructions += stats.instructions - snapshotInstructions_;
    figures_.maxCycles = std::max(figures_.maxCycles, cycles);
    figures_.maxBudgetShare =
        std::max(figures_.maxBudgetShare, static_cast<double>(cycles) / static_cast<double>(budget(input.size())));
    if (stats.stackLowWater) {
        deepestStack_ = std::max(deepestStack_, stats.initialSp - *stats.stackLowWater);
    }
    std::string finding = judge(stop, port_->output(), input.size(), errorsBefore);
    figures_.restore += restored - start;
    figures_.simulation += ran - restored;
    figures_.oracles += Clock::now() - ran;
    return finding;
}

std::string ImageFuzzer::judge(const sim::Stop& stop, const std::string& dialogue, size_t size,
                               size_t errorsBefore) const
{
    switch (stop.kind) {
    case sim::StopKind::EndOfInput:
        break;
    case sim::StopKind::TimeLimit:
        return "hang: the firmware did not wait for input again within " + std::to_string(budget(size)) + " cycles (" +
               stop.reason + ")";
    default:
        return std::string(sim::stopKindName(stop.kind)) + ": " + stop.reason;
    }
    if (std::string wrong = checkMemory(); !wrong.empty()) {
        return wrong;
    }
    const auto& errors = machine_->device().guestErrors();
    if (errors.size() > errorsBefore) {
        return "guest error: " + errors[errorsBefore];
    }
    if (std::string wrong = checkDialogue(dialogue); !wrong.empty()) {
        return "dialogue " + wrong;
    }
    return "";
}

} // namespace mulcon::fuzz
