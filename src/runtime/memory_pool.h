#pragma once
// MemoryPool: the allocator of the whole system. It carves blocks out of one fixed region owned
// by its creator: a bump area growing upward and a table of freed ranges at the region's high
// end growing downward, searched first fit and kept coalesced. All bookkeeping lives inside the
// region. A pool has no lock; one thread uses a pool at a time.
//
// In AddressSanitizer builds the pool marks everything but the bytes of its live blocks as
// poisoned: the never-used area, freed ranges, the free-range table, every block's header and
// the slack after every block's requested size. The header of the next block is thus a guard
// zone after every block, and an overrun from one pool block into the next is reported like one
// on the heap. A creator that reuses a region for anything else first calls releaseRegion.

#include <cstddef>
#include <cstdint>

using OutOfMemoryCallback = void (*)(void* userData, int code);

struct MemoryPool {
    uint8_t* top = nullptr;    // first byte of the never-used area
    uint8_t* start = nullptr;  // first byte of the region
    uint8_t* end = nullptr;    // last byte of the region (inclusive)
    uint32_t size = 0;
    uint32_t freeSize = 0;  // bytes the bump area can still give after all reservations
    uint32_t liveCount = 0;
    uint32_t freeCount = 0;
    uint32_t largestFree = 0;  // size of the largest free-range entry, 0 when the table is empty
    OutOfMemoryCallback outOfMemory = nullptr;
    void* userData = nullptr;
    // Zero on first use: when set (after create), the region from here up may hold anything, and
    // the bump area zeroes each block it hands out from there, moving the mark past it. Every
    // block taken from never-used memory then reads as zero, as over a region zeroed in full,
    // while only the memory the pool reaches is ever touched. Null: the region is as given.
    uint8_t* zeroFrom = nullptr;

    void create(void* region, uint32_t regionSize);
    // Gives the region back to its creator: in sanitizer builds its poisoning is lifted, so the
    // bytes may be written again directly (or by the next pool over them). The pool is then
    // unusable until it is created again.
    static void releaseRegion(void* region, uint32_t regionSize);
    // Zeroes n bytes of the never-used area from p (the battle keeps fresh memory zeroed ahead
    // of top); they stay poisoned until they are handed out.
    void zeroUnused(uint8_t* p, size_t n);
    void* allocate(uint32_t n);
    void free(void* p);

    // Typed helpers for records and arrays of records; the memory is not initialised.
    template <class T>
    T* allocateArray(uint32_t count) {
        if (count == 0 || count > UINT32_MAX / sizeof(T)) return nullptr;
        return static_cast<T*>(allocate(static_cast<uint32_t>(count * sizeof(T))));
    }

    // True when the region is laid out as it must be: the free-size invariant, the cached
    // largest free and the table's rules (no adjacent entries, none ending just below top).
    bool consistent() const;

    // Free-range table entry i (0 is the last 16 bytes of the region). The table is read and
    // written bytewise, so a region of any size and alignment is served.
    struct FreeRange {
        uint8_t* first;
        uint8_t* last;
    };
    uint8_t* entryAddress(uint32_t i) const { return end + 1 - 16 * (i + 1); }
    FreeRange entry(uint32_t i) const;
    void setEntry(uint32_t i, const FreeRange& range);
    // True when p lies inside the region.
    bool owns(const void* p) const {
        return p >= static_cast<const void*>(start) && p <= static_cast<const void*>(end);
    }
};
