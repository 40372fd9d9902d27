#include "image_fuzzer.h"

#include <stdexcept>

#include "dialogue_oracle.h"
#include "script_port.h"

namespace mulcon::fuzz {
namespace {

uint32_t mix(uint32_t from, uint32_t to)
{
    return (from * 0x9E3779B1u) ^ (to * 0x85EBCA77u) ^ (to >> 15);
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

// The firmware's control flow as edges: taken branches and the exceptions taken. Where an
// exception came in and where its return resumed is wherever the tick found the core, which says
// nothing about the input; those would only flood the corpus with inputs that differ in timing.
class ImageFuzzer::EdgeCounter : public sim::CoreObserver {
  public:
    static constexpr uint32_t kExceptionEntry = 0xFFFFFFFFu; // no instruction's address

    explicit EdgeCounter(ImageFuzzer& fuzzer) : fuzzer_(fuzzer) {}
    bool wantsInstructions() const override { return false; }
    bool wantsBusAccesses() const override { return false; }
    void branchTaken(uint32_t from, uint32_t to, sim::BranchKind kind) override
    {
        if (kind != sim::BranchKind::ExceptionReturn) {
            fuzzer_.noteEdge(from, to);
        }
    }
    void exceptionEntered(uint32_t number, uint32_t returnAddress) override
    {
        (void)returnAddress;
        fuzzer_.noteEdge(kExceptionEntry, number);
    }

  private:
    ImageFuzzer& fuzzer_;
};

ImageFuzzer::ImageFuzzer(const std::string& imagePath, std::span<uint8_t> counters)
    : machine_(std::make_unique<sim::Machine>(sim::ElfImage::load(imagePath))),
      edgeCounter_(std::make_unique<EdgeCounter>(*this)), counters_(counters),
      seen_(std::make_unique<std::bitset<1u << 16>>())
{
    sim::ScriptPort nothing("");
    machine_->setSerialPort(&nothing);
    const sim::Stop boot = machine_->run();
    machine_->setSerialPort(nullptr);
    if (boot.kind != sim::StopKind::EndOfInput) {
        throw std::runtime_error("the image does not reach its first prompt: " + boot.reason);
    }
    bootOutput_ = nothing.output();
    bootGuestErrors_ = machine_->device().guestErrors().size();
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
    machine_->setObserver(edgeCounter_.get());
    snapshot_ = std::make_unique<sim::Machine::Snapshot>(machine_->snapshot());
}

ImageFuzzer::~ImageFuzzer() = default;

void ImageFuzzer::noteEdge(uint32_t from, uint32_t to)
{
    const uint32_t hash = mix(from, to);
    if (!counters_.empty()) {
        uint8_t& counter = counters_[hash & (counters_.size() - 1)];
        counter = static_cast<uint8_t>(counter + (counter != 0xFF));
    }
    auto& seen = *seen_;
    const size_t bit = hash & (seen.size() - 1);
    if (!seen.test(bit)) {
        seen.set(bit);
        ++edges_;
    }
}

std::string ImageFuzzer::checkMemory() const
{
    for (const Region& region : untouched_) {
        std::vector<uint8_t> now(region.bytes.size());
        machine_->readMemory(region.address, now);
        for (size_t i = 0; i < now.size(); ++i) {
            if (now[i] != region.bytes[i]) {
                return "RAM at " + hex(region.address + static_cast<uint32_t>(i)) + " in " + region.what +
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
    machine_->restore(*snapshot_);
    sim::ScriptPort port(std::string(input.begin() + 1, input.end()));
    machine_->setSerialPort(&port);
    machine_->setInputTiming((input[0] & 1u) != 0 ? model::InputTiming::LineRate : model::InputTiming::OnDemand);
    machine_->setCycleLimit(machine_->cycles() + budget(input.size()));
    const sim::Stop stop = machine_->run();
    machine_->setSerialPort(nullptr);

    const sim::MachineStats stats = machine_->stats();
    if (stats.stackLowWater) {
        deepestStack_ = std::max(deepestStack_, stats.initialSp - *stats.stackLowWater);
    }
    switch (stop.kind) {
    case sim::StopKind::EndOfInput:
        break;
    case sim::StopKind::TimeLimit:
        return "hang: the firmware did not wait for input again within " + std::to_string(budget(input.size())) +
               " cycles (" + stop.reason + ")";
    default:
        return std::string(sim::stopKindName(stop.kind)) + ": " + stop.reason;
    }
    if (std::string wrong = checkMemory(); !wrong.empty()) {
        return wrong;
    }
    const auto& errors = machine_->device().guestErrors();
    if (errors.size() > bootGuestErrors_) {
        return "guest error: " + errors[bootGuestErrors_];
    }
    if (std::string wrong = checkDialogue(bootOutput_ + port.output()); !wrong.empty()) {
        return "dialogue " + wrong;
    }
    return "";
}

} // namespace mulcon::fuzz
