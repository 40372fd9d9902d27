// An allocator for the prefix cache's large tables, whose look-ups fall anywhere in them: each block
// is whole 2 MB pages with the huge page hint, so that a look-up misses the caches at most, not the
// TLB as well (which a prefetch does not help).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace mulcon::fuzz {

template <class T> class HugePageAllocator {
  public:
    using value_type = T;

    HugePageAllocator() = default;
    template <class U> explicit HugePageAllocator(const HugePageAllocator<U>&) {}

    T* allocate(size_t count)
    {
        constexpr size_t kHugePage = size_t{2} << 20;
        const size_t bytes = (count * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage;
        void* const memory = std::aligned_alloc(kHugePage, bytes);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        madvise(memory, bytes, MADV_HUGEPAGE); // a hint: the memory works the same without it
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, size_t) { std::free(memory); }
    bool operator==(const HugePageAllocator&) const = default;
};

} // namespace mulcon::fuzz
