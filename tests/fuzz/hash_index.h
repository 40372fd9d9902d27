// Values by 64-bit keys that are hashes already (the prefix cache's index): open addressing with
// linear probing, at most half full, a removal moving the entries behind it up (no tombstones), so
// that a look-up reads one slot mostly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "huge_page_allocator.h"

namespace mulcon::fuzz {

template <class Value> class HashIndex {
  public:
    // Null when `key` is not in the index.
    const Value* find(uint64_t key) const
    {
        for (size_t i = home(key); slots_[i].used; i = next(i)) {
            if (slots_[i].key == key) {
                return &slots_[i].value;
            }
        }
        return nullptr;
    }
    // The slot find(`key`) reads first, fetched ahead of it.
    void expect(uint64_t key) const { __builtin_prefetch(&slots_[home(key)]); }
    // `key` is not in the index.
    void insert(uint64_t key, Value value)
    {
        if ((size_ + 1) * 2 > slots_.size()) {
            Slots old = std::exchange(slots_, Slots(slots_.size() * 2));
            for (const Slot& slot : old) {
                if (slot.used) {
                    place(slot);
                }
            }
        }
        place(Slot{key, std::move(value), true});
        ++size_;
    }
    // `key` is in the index.
    void erase(uint64_t key)
    {
        size_t hole = home(key);
        while (slots_[hole].key != key || !slots_[hole].used) {
            hole = next(hole);
        }
        const size_t mask = slots_.size() - 1;
        for (size_t i = next(hole); slots_[i].used; i = next(i)) {
            // An entry moves up into the hole when the hole lies between its home and it.
            if (((i - home(slots_[i].key)) & mask) >= ((i - hole) & mask)) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole].used = false;
        --size_;
    }
    size_t size() const { return size_; }

  private:
    struct Slot {
        uint64_t key = 0;
        Value value{};
        bool used = false;
    };
    size_t home(uint64_t key) const { return (key ^ (key >> 32)) & (slots_.size() - 1); }
    size_t next(size_t i) const { return (i + 1) & (slots_.size() - 1); }
    void place(const Slot& slot)
    {
        size_t i = home(slot.key);
        while (slots_[i].used) {
            i = next(i);
        }
        slots_[i] = slot;
    }

    using Slots = std::vector<Slot, HugePageAllocator<Slot>>; // look-ups fall anywhere in it
    Slots slots_ = Slots(1024);
    size_t size_ = 0;
};

} // namespace mulcon::fuzz
