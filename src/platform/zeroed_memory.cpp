// Zero-filled regions through anonymous mappings, aligned to the huge page size and marked for
// huge pages (the system decides whether it gives them; the region is zeroed either way).

#include "platform/zeroed_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

constexpr size_t hugePage = size_t{2} << 20;

size_t roundedUp(size_t bytes) {
    return (bytes + hugePage - 1) / hugePage * hugePage;
}

}  // namespace

void* zeroedRegionCreate(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - 2 * hugePage) return nullptr;
    const size_t size = roundedUp(bytes);
    // One huge page more than needed, so that an aligned start lies inside; the rest goes back.
    const size_t mapped = size + hugePage;
    void* const map =
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(map);
    const uintptr_t aligned = (first + hugePage - 1) / hugePage * hugePage;
    if (aligned > first) munmap(map, aligned - first);
    const uintptr_t tail = aligned + size;
    const uintptr_t last = first + mapped;
    if (last > tail) munmap(reinterpret_cast<void*>(tail), last - tail);
    void* const region = reinterpret_cast<void*>(aligned);
    // Only advice: without huge pages the region is the same, in small pages. The first and the
    // last huge page stay small: a small program touches only a few pages at either end (its
    // pool's first blocks and the pool's table of freed ranges), and a huge page there would be
    // 2 MiB zeroed for them.
    if (size > 2 * hugePage) {
        madvise(static_cast<uint8_t*>(region) + hugePage, size - 2 * hugePage, MADV_HUGEPAGE);
    }
    return region;
}

void zeroedRegionRelease(void* region, size_t bytes) {
    if (region) munmap(region, roundedUp(bytes));
}
