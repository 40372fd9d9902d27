#include "image_fuzzer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <list>
#include <malloc.h>
#include <optional>
#include <stdexcept>
#include <utility>

#include "dialogue_oracle.h"
#include "hash_index.h"
#include "huge_page_allocator.h"
#include "serial_port.h"

namespace mulcon::fuzz {
namespace {

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The run clock's longest slice: a run that comes this close to its cycle limit slices its time
// otherwise (the limit ends a slice), so its loops may run other rounds than they skip. A snapshot
// is cached, and taken up, only this far from both runs' limits.
constexpr uint64_t kSliceMargin = uint64_t{1} << 20;

bool endsLine(uint8_t byte)
{
    return byte == '\r' || byte == '\n';
}

// Whether two inputs, neither empty, make the same run: the same delivery and console input.
bool sameRun(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    return a.size() == b.size() && ((a[0] ^ b[0]) & 1u) == 0 && std::ranges::equal(a.subspan(1), b.subspan(1));
}

// What a copy of `snapshot` takes, as measured: the object and whatever its parts keep on the heap.
size_t memoryOf(const sim::Machine::Snapshot& snapshot)
{
    const size_t before = mallinfo2().uordblks;
    const auto copy = std::make_unique<sim::Machine::Snapshot>(snapshot);
    return std::max(mallinfo2().uordblks - before, sizeof(snapshot));
}

} // namespace

// The far end of the console for one input after another: reads the input where it lies and keeps
// the output, after what came before the run, in a buffer that stays allocated from run to run.
// Each time the firmware asks for a byte, the fuzzer learns how many it had (atInputWait).
class ImageFuzzer::InputPort final : public sim::SerialPort {
  public:
    explicit InputPort(ImageFuzzer& fuzzer) : fuzzer_(fuzzer) {}

    // `input` from byte `consumed` on; the fuzzer is told of the waits only when `hooked`.
    void start(std::span<const uint8_t> input, size_t consumed, const std::string& before, bool hooked)
    {
        input_ = input;
        consumed_ = consumed;
        output_.assign(before);
        hooked_ = hooked;
    }
    // The next byte, given to the device by the harness instead of read.
    uint8_t take() { return input_[consumed_++]; }
    bool empty() const { return consumed_ == input_.size(); }
    sim::ReadResult read(int timeoutMs) override
    {
        (void)timeoutMs;
        if (hooked_) {
            fuzzer_.atInputWait(input_, consumed_);
        }
        if (empty()) {
            return {sim::ReadStatus::End};
        }
        return {sim::ReadStatus::Byte, take()};
    }
    void write(uint8_t byte) override { output_.push_back(static_cast<char>(byte)); }
    void interrupt() override {}
    bool interactive() const override { return false; }
    const std::string& output() const { return output_; }

  private:
    ImageFuzzer& fuzzer_;
    std::span<const uint8_t> input_;
    size_t consumed_ = 0;
    std::string output_;
    bool hooked_ = false;
};

// The firmware's control flow as edges: taken branches, counted by the core itself, and the
// exceptions taken, counted by the run loop (from an address no instruction has, to the exception's
// number); no observer is told anything. Where an exception came in and where its return resumed
// is wherever the tick found the core, which says nothing about the input; those would only flood
// the corpus with inputs that differ in timing.
//
// The core counts into a table of its own at a hash of the edge (the slot); each slot, the first
// time any run counts in it, gets the next of the counters the fuzzer is given, for good. So the
// fuzzer's counters are dense (it scans and clears all of them each run) and tell the same edges,
// collisions and counts as the table would.
class ImageFuzzer::EdgeCounter {
  public:
    explicit EdgeCounter(std::span<uint8_t> counters)
        : counts_{table_.data(), static_cast<uint32_t>(kSlots - 1), &firstInRun, this}, told_(counters)
    {
        if (counters.size() > kSlots) {
            throw std::invalid_argument("more edge counters than edge slots (65536)");
        }
        touched_.reserve(kSlots); // a run touches each slot once at most: no growth on the way
        toldAt_.reserve(kSlots);
    }

    // For the machine, which counts the taken branches and the exceptions entered.
    const sim::BranchCounts& counts() const { return counts_; }
    uint64_t edges() const { return edges_; }

    // The counts of the last run to zero, for the next.
    void startRun()
    {
        for (const uint16_t slot : touched_) {
            table_[slot] = 0;
        }
        touched_.clear();
        uint8_t* const told = told_.data(); // a local: the byte stores would make the member be read again
        for (const uint16_t at : toldAt_) {
            told[at] = 0;
        }
        toldAt_.clear();
    }
    // The counts of the run that ended into the fuzzer's counters (again, after the fuzzer cleared
    // them). Slots beyond them, when an image reaches more edges than it has, share the last.
    void tell()
    {
        uint8_t* const told = told_.data(); // as in startRun()
        toldAt_.clear();
        for (const uint16_t slot : touched_) {
            uint64_t& word = seen_[slot / 64];
            const uint64_t bit = uint64_t{1} << (slot % 64);
            if ((word & bit) == 0) {
                word |= bit;
                counterOf_[slot] = static_cast<uint16_t>(std::min<uint64_t>(edges_++, told_.size() - 1));
            }
            const uint16_t at = counterOf_[slot];
            told[at] = std::max(told[at], table_[slot]);
            toldAt_.push_back(at);
        }
    }
    // The counts of this run so far, and back (the counters of a run that is just starting).
    void save(std::vector<uint16_t>& slots, std::vector<uint8_t>& counts) const
    {
        slots = touched_;
        counts.resize(slots.size());
        std::transform(slots.begin(), slots.end(), counts.begin(), [this](uint16_t slot) { return table_[slot]; });
    }
    void load(const std::vector<uint16_t>& slots, const std::vector<uint8_t>& counts)
    {
        touched_ = slots;
        for (size_t i = 0; i < slots.size(); ++i) {
            table_[slots[i]] = counts[i];
        }
    }

  private:
    static constexpr size_t kSlots = size_t{1} << 16;

    static void firstInRun(void* context, uint32_t slot)
    {
        static_cast<EdgeCounter*>(context)->touched_.push_back(static_cast<uint16_t>(slot));
    }

    std::array<uint8_t, kSlots> table_{};
    sim::BranchCounts counts_;
    std::span<uint8_t> told_;
    std::array<uint64_t, kSlots / 64> seen_{}; // the slots that have a counter
    std::array<uint16_t, kSlots> counterOf_{}; // ... and which
    uint64_t edges_ = 0;
    std::vector<uint16_t> touched_; // the slots this run counts in, in the order it met them
    std::vector<uint16_t> toldAt_;  // the counters told last, for startRun() to clear
};

// Line prefixes of on-demand inputs with the machine as the firmware asked for the next byte, the
// output and the edge counts up to there; keyed by the prefix's hash, its bytes confirm it. Two
// kinds: the prefixes met again, in a cache whose least recently used go first when the entries'
// memory passes the bound; and the prefixes the last run met first, for the run after it, which
// libFuzzer mostly makes by mutating that one (one taken up joins the cache, the rest are dropped).
class ImageFuzzer::PrefixCache {
  public:
    struct Entry {
        // The machine as it is now, in the memory the entry has.
        void take(uint64_t hash, std::span<const uint8_t> bytes, const sim::Machine& machine,
                  const std::string& dialogue)
        {
            key = hash;
            prefix.assign(bytes.begin(), bytes.end());
            if (snapshot) {
                machine.snapshot(*snapshot); // the state only: the entry's copy is wired already
            } else {
                snapshot.emplace(machine);
            }
            cycles = machine.cycles();
            instructions = snapshot->counters.instructionsBefore + snapshot->core.instructions; // no RAM scan
            output.assign(dialogue);
        }
        uint64_t key = 0;
        std::vector<uint8_t> prefix;
        std::optional<sim::Machine::Snapshot> snapshot; // empty only before the first take
        uint64_t cycles = 0;                            // the machine's, there
        uint64_t instructions = 0;                      // ... and its guest instructions
        std::string output;
        std::vector<uint16_t> slots;
        std::vector<uint8_t> counts;
        size_t bytes = 0;
        bool cached = false; // in the cache, not of the last run's first met
    };

    // `snapshotBytes`: what one snapshot of the machine takes in memory.
    PrefixCache(size_t bound, size_t snapshotBytes) : bound_(bound), snapshotBytes_(snapshotBytes) {}

    // Before each run, with its input hashed: the first met of the run before join the last run's,
    // of which those that are prefixes of this input stay (a chain of mutations keeps the lines it
    // did not change, and the next run may go on from any of them); the rest go.
    void startRun(std::span<const uint8_t> input)
    {
        last_.splice(last_.end(), firstMet_);
        lastKeys_.insert(lastKeys_.end(), firstMetKeys_.begin(), firstMetKeys_.end());
        firstMetKeys_.clear();
        std::erase_if(lastKeys_, [&](const Kept& kept) {
            const std::vector<uint8_t>& prefix = kept.entry->prefix;
            const bool stays = prefix.size() <= input.size() && kept.key == hashes_[prefix.size()] &&
                               std::ranges::equal(prefix, input.first(prefix.size()));
            if (!stays) {
                recycle(last_, kept.entry);
            }
            return !stays;
        });
    }
    // The prefix hashes of `input`: of its first k bytes at k. The index slots of its line prefixes,
    // which the run looks up next, are fetched meanwhile.
    void hash(std::span<const uint8_t> input)
    {
        hashes_.resize(input.size() + 1);
        uint64_t h = 0xCBF29CE484222325u; // FNV-1a
        hashes_[0] = h;
        for (size_t i = 0; i < input.size(); ++i) {
            h = (h ^ input[i]) * 0x100000001B3u;
            hashes_[i + 1] = h;
            if (endsLine(input[i])) {
                index_.expect(h);
            }
        }
    }
    // Of the input hashed last: whether a run met the prefix before (a table of the prefixes met
    // last, one per slot).
    bool metBefore(std::span<const uint8_t> prefix)
    {
        const uint64_t key = hashes_[prefix.size()];
        uint64_t& slot = met_[key & (kMetSlots - 1)];
        return std::exchange(slot, key) == key;
    }
    // The table slot metBefore() will read for the first `size` bytes of the input hashed last,
    // fetched ahead of it: the table is far larger than the caches.
    void expect(size_t size) const { __builtin_prefetch(&met_[hashes_[size] & (kMetSlots - 1)], 1); }
    // Of the input hashed last: in the cache, or met first by the last run.
    Entry* find(std::span<const uint8_t> prefix)
    {
        const uint64_t key = hashes_[prefix.size()];
        if (const auto* found = index_.find(key)) {
            if (!std::ranges::equal((*found)->prefix, prefix)) {
                return nullptr;
            }
            lru_.splice(lru_.begin(), lru_, *found);
            return &**found;
        }
        const auto found = std::ranges::find_if(lastKeys_, [&](const Kept& kept) {
            return kept.key == key && std::ranges::equal(kept.entry->prefix, prefix);
        });
        return found != lastKeys_.end() ? &*found->entry : nullptr;
    }
    // Whether this run may keep another prefix met first (a prefix met again it may always cache).
    bool mayKeep() const { return firstMet_.size() < kFirstMetEntries; }
    // The machine as it is now in an entry for the prefix, to be placed once its counts are in.
    Entry& take(std::span<const uint8_t> prefix, const sim::Machine& machine, const std::string& output)
    {
        Entry& entry = fromSpare(firstMet_, firstMet_.end());
        entry.take(hashes_[prefix.size()], prefix, machine, output);
        return entry;
    }
    // The entry take() gave, of a prefix met again: into the cache; of one met first: kept for the
    // runs after (startRun()).
    void place(Entry& entry, bool metAgain)
    {
        const auto at = std::prev(firstMet_.end());
        if (!metAgain) {
            firstMetKeys_.push_back(Kept{entry.key, at});
            return;
        }
        lru_.splice(lru_.begin(), firstMet_, at);
        enter(lru_.begin());
        account(entry);
    }
    // The run goes on from `entry`: one of the last run's, met again, joins the cache (the shorter
    // prefixes it skipped stay the last run's only: most of those come and go with a chain of
    // mutations).
    void takenUp(Entry& entry)
    {
        if (entry.cached) {
            return;
        }
        const auto at = std::ranges::find_if(lastKeys_, [&](const Kept& kept) { return &*kept.entry == &entry; });
        lru_.splice(lru_.begin(), last_, at->entry);
        lastKeys_.erase(at);
        enter(lru_.begin());
        account(entry);
    }
    // After the entry's counts are in: its memory counts, the oldest go while over the bound.
    void account(Entry& entry)
    {
        entry.bytes = sizeof(Entry) - sizeof(entry.snapshot) + snapshotBytes_ + kNodes + entry.prefix.capacity() +
                      entry.output.capacity() + entry.slots.capacity() * 2 + entry.counts.capacity();
        bytes_ += entry.bytes;
        while (bytes_ > bound_ && !lru_.empty()) {
            drop(std::prev(lru_.end()));
        }
    }
    size_t bytes() const { return bytes_; }
    size_t size() const { return lru_.size(); }

  private:
    static constexpr size_t kNodes = 96;                 // of the list and the index, with the allocator's headers
    static constexpr size_t kMetSlots = size_t{1} << 18; // 2 MB besides the bound
    // Besides the bound too: the first met of this run (at most kFirstMetEntries) and those kept
    // from the runs before while they are prefixes of this input (at most one for each of its line
    // ends: fewer than kMaxInputBytes, about 1 MB; inputs beyond -max_len make this grow with the
    // square of their lines), and dropped entries whose memory the next snapshots take.
    static constexpr size_t kFirstMetEntries = 64;
    static constexpr size_t kSpareEntries = 64;

    // An entry of `list` at `at`, in the memory of one dropped before when there is one.
    Entry& fromSpare(std::list<Entry>& list, std::list<Entry>::iterator at)
    {
        if (spare_.empty()) {
            spare_.emplace_back();
        }
        list.splice(at, spare_, spare_.begin());
        return *std::prev(at);
    }
    void recycle(std::list<Entry>& list, std::list<Entry>::iterator entry)
    {
        entry->cached = false;
        if (spare_.size() < kSpareEntries) {
            spare_.splice(spare_.begin(), list, entry);
        } else {
            list.erase(entry);
        }
    }
    // The cache's entry at `entry` in the index, in place of one with the same hash.
    void enter(std::list<Entry>::iterator entry)
    {
        if (const auto* clash = index_.find(entry->key)) {
            drop(*clash);
        }
        entry->cached = true;
        index_.insert(entry->key, entry);
    }
    void drop(std::list<Entry>::iterator entry)
    {
        bytes_ -= entry->bytes;
        index_.erase(entry->key);
        recycle(lru_, entry);
    }
    size_t bound_;
    size_t snapshotBytes_;
    size_t bytes_ = 0;
    std::list<Entry> lru_;
    HashIndex<std::list<Entry>::iterator> index_;
    std::list<Entry> last_;     // the prefixes of the last input that runs met first
    std::list<Entry> firstMet_; // ... and this run
    // Their keys, where a look-up reads them without touching the entries, each a snapshot apart.
    struct Kept {
        uint64_t key;
        std::list<Entry>::iterator entry;
    };
    std::vector<Kept> lastKeys_;
    std::vector<Kept> firstMetKeys_;
    std::list<Entry> spare_;
    std::vector<uint64_t> hashes_;
    std::vector<uint64_t, HugePageAllocator<uint64_t>> met_ =
        std::vector<uint64_t, HugePageAllocator<uint64_t>>(kMetSlots);
};

ImageFuzzer::ImageFuzzer(const std::string& imagePath, std::span<uint8_t> counters, size_t cacheBytes)
    : machine_(std::make_unique<sim::Machine>(sim::ElfImage::load(imagePath))),
      port_(std::make_unique<InputPort>(*this)),
      edgeCounter_(counters.empty() ? nullptr : std::make_unique<EdgeCounter>(counters))
{
    // The snapshot every run starts from, taken where the firmware first asks for a byte (atInputWait).
    port_->start({}, 0, "", true);
    machine_->setSerialPort(port_.get());
    const sim::Stop boot = machine_->run();
    machine_->setSerialPort(nullptr);
    if (boot.kind != sim::StopKind::EndOfInput || !snapshot_) {
        throw std::runtime_error("the image does not reach its first prompt: " + boot.reason);
    }
    machine_->restore(*snapshot_);
    figures_.snapshotBytes = memoryOf(*snapshot_);
    if (cacheBytes != 0) {
        cache_ = std::make_unique<PrefixCache>(cacheBytes, figures_.snapshotBytes);
    }
    // The device logs a guest error once per register and PC for good, as a run from reset does;
    // each run here must find its own, so the bus's reports come here instead.
    machine_->device().bus().setGuestErrorSink([this](model::GuestError error) {
        if (guestError_.empty()) {
            guestError_ = error.text();
        }
    });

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
    if (edgeCounter_) {
        machine_->setBranchCounts(&edgeCounter_->counts());
        machine_->setEntryCounts(&edgeCounter_->counts());
    }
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

const std::string& ImageFuzzer::output() const
{
    return port_->output();
}

// Where the firmware asks for the next byte after a line's end, on the way of an on-demand run:
// the machine, output and counts are cached for the inputs that share the line prefix. Not at the
// input's end (of those snapshots, about 1 % were ever taken up: few mutations only add to the
// end), nor when the run came near its limit (kSliceMargin) or made a guest error (the report is no
// machine state).
void ImageFuzzer::atInputWait(std::span<const uint8_t> console, size_t consumed)
{
    if (!snapshot_) {
        // The boot: the machine as the firmware first asks for a byte, where a run from reset with
        // the input queued gives it its first.
        snapshot_ = std::make_unique<sim::Machine::Snapshot>(machine_->snapshot());
        bootOutput_ = port_->output();
        bootCycles_ = machine_->cycles();
        return;
    }
    if (consumed == 0 || consumed == console.size() || !endsLine(console[consumed - 1]) ||
        machine_->cycles() + kSliceMargin > cycleLimit_ || !guestError_.empty()) {
        return;
    }
    // The run's start found no line prefix cached between the longest cached one and the whole input.
    const std::span<const uint8_t> prefix = console.first(consumed);
    if (consumed <= cachedUpTo_ && cache_->find(prefix) != nullptr) {
        cache_->metBefore(prefix);
        return;
    }
    // Whether the prefix was met before decides where its entry goes; the table's slot, far from
    // the caches, is read after the copying when it can be (the fetch runs meanwhile).
    cache_->expect(consumed);
    const bool full = !cache_->mayKeep();
    if (full && !cache_->metBefore(prefix)) {
        return;
    }
    PrefixCache::Entry& entry = cache_->take(prefix, *machine_, port_->output());
    if (edgeCounter_) {
        edgeCounter_->save(entry.slots, entry.counts);
    }
    cache_->place(entry, full || cache_->metBefore(prefix));
    ++figures_.snapshots;
}

std::string ImageFuzzer::run(std::span<const uint8_t> input)
{
    if (input.empty()) {
        return "";
    }
    // The run before again, which passed: a run depends on its delivery, console input and budget
    // alone (not on the mode byte's other bits), so its outcome stands; only the fuzzer's counters,
    // which it clears for each run, are told again.
    if (cache_ && lastPassed_ && sameRun(input, lastInput_)) {
        if (edgeCounter_) {
            edgeCounter_->tell();
        }
        ++figures_.runs;
        ++figures_.repeats;
        return "";
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const bool onDemand = (input[0] & 1u) == 0;
    const std::span<const uint8_t> console = input.subspan(1);
    cycleLimit_ = bootCycles_ + budget(input.size());
    if (edgeCounter_) {
        edgeCounter_->startRun();
    }
    // The longest cached line prefix short of the whole input (whose end the run must find itself).
    PrefixCache::Entry* from = nullptr;
    cachedUpTo_ = 0;
    if (cache_) {
        cache_->hash(console);
        cache_->startRun(console);
    }
    if (onDemand && cache_) {
        for (size_t k = console.size(); k-- > 1 && from == nullptr;) {
            if (endsLine(console[k - 1])) {
                PrefixCache::Entry* entry = cache_->find(console.first(k));
                cachedUpTo_ = entry != nullptr ? std::max(cachedUpTo_, k) : cachedUpTo_;
                from = entry != nullptr && entry->cycles + kSliceMargin <= cycleLimit_ ? entry : nullptr;
            }
        }
    }
    const size_t reused = from != nullptr ? from->prefix.size() : 0;
    machine_->restore(from != nullptr ? *from->snapshot : *snapshot_);
    guestError_.clear();
    const uint64_t cyclesFrom = machine_->cycles();
    // Known at the snapshot: the machine's statistics scan the RAM for the stack's depth.
    const uint64_t instructionsFrom = from != nullptr ? from->instructions : snapshotInstructions_;
    port_->start(console, reused, from != nullptr ? from->output : bootOutput_, onDemand && cache_);
    if (from != nullptr) {
        if (edgeCounter_) {
            edgeCounter_->load(from->slots, from->counts);
        }
        ++figures_.hits;
        figures_.reusedBytes += reused;
        cache_->takenUp(*from); // which may drop it
    }
    machine_->setSerialPort(port_.get());
    machine_->setInputTiming(onDemand ? model::InputTiming::OnDemand : model::InputTiming::LineRate);
    machine_->setCycleLimit(cycleLimit_);
    if (onDemand && !port_->empty()) {
        // The byte the firmware asked for where the snapshot was taken, at that very poll.
        const uint8_t next = port_->take();
        machine_->device().lpuart0().queueInput(&next, 1);
    }
    const Clock::time_point restored = Clock::now();
    const sim::Stop stop = machine_->run();
    machine_->setSerialPort(nullptr);
    if (edgeCounter_) {
        edgeCounter_->tell();
    }
    const Clock::time_point ran = Clock::now();

    const sim::MachineStats stats = machine_->stats();
    lastCycles_ = stats.cycles - bootCycles_;
    ++figures_.runs;
    figures_.cycles += stats.cycles - cyclesFrom;
    figures_.instructions += stats.instructions - instructionsFrom;
    figures_.maxCycles = std::max(figures_.maxCycles, lastCycles_);
    figures_.maxBudgetShare =
        std::max(figures_.maxBudgetShare, static_cast<double>(lastCycles_) / static_cast<double>(budget(input.size())));
    if (cache_) {
        figures_.cachedBytes = cache_->bytes();
        figures_.cacheEntries = cache_->size();
    }
    if (stats.stackLowWater) {
        deepestStack_ = std::max(deepestStack_, stats.initialSp - *stats.stackLowWater);
    }
    std::string finding = judge(stop, port_->output(), input.size());
    lastInput_.assign(input.begin(), input.end());
    lastPassed_ = finding.empty();
    figures_.restore += restored - start;
    figures_.simulation += ran - restored;
    figures_.oracles += Clock::now() - ran;
    return finding;
}

std::string ImageFuzzer::judge(const sim::Stop& stop, const std::string& dialogue, size_t size) const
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
    if (!guestError_.empty()) {
        return "guest error: " + guestError_;
    }
    if (std::string wrong = checkDialogue(dialogue); !wrong.empty()) {
        return "dialogue " + wrong;
    }
    return "";
}

} // namespace mulcon::fuzz
