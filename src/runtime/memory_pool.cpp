// The pool's allocate and free, following the block and table layout documented in the header.

#include "runtime/memory_pool.h"

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define ORTIVEX_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORTIVEX_POOL_POISON 1
#endif
#endif
#if defined(ORTIVEX_POOL_POISON)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr uint32_t kHeader = 16;

// The sanitizer's view of the region (see the header); nothing in other builds.
void poison(const void* p, size_t n) {
#if defined(ORTIVEX_POOL_POISON)
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

void unpoison(const void* p, size_t n) {
#if defined(ORTIVEX_POOL_POISON)
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

struct BlockHeader {
    uint8_t* data;
    uint8_t* last;
};

uint32_t rangeSize(const MemoryPool::FreeRange& r) {
    return static_cast<uint32_t>(r.last - r.first + 1);
}

// The free-range table opened to plain reads and writes for one operation: allocate and free
// scan the whole table, and marking each entry open and poisoned again at every read cost more
// than the scan itself in sanitizer builds. Closing poisons every slot that was open and every
// slot in use now, as each entry on its own would have left them.
struct OpenTable {
    MemoryPool& pool;
    uint32_t slots;  // entries open: those in use when opened, and the given spare ones

    OpenTable(MemoryPool& owner, uint32_t spare) : pool(owner), slots(owner.freeCount + spare) {
        if (slots > 0) unpoison(pool.entryAddress(slots - 1), 16 * static_cast<size_t>(slots));
    }
    ~OpenTable() {
        const uint32_t n = pool.freeCount > slots ? pool.freeCount : slots;
        if (n > 0) poison(pool.entryAddress(n - 1), 16 * static_cast<size_t>(n));
    }
    OpenTable(const OpenTable&) = delete;
    OpenTable& operator=(const OpenTable&) = delete;

    MemoryPool::FreeRange get(uint32_t i) const {
        MemoryPool::FreeRange range;
        std::memcpy(&range, pool.entryAddress(i), sizeof range);
        return range;
    }
    void set(uint32_t i, const MemoryPool::FreeRange& range) {
        std::memcpy(pool.entryAddress(i), &range, sizeof range);
    }
    void remove(uint32_t index) {
        // Later entries move up by one place, keeping insertion order.
        for (uint32_t i = index; i + 1 < pool.freeCount; ++i) set(i, get(i + 1));
        --pool.freeCount;
    }
    void refreshLargest() {
        uint32_t largest = 0;
        for (uint32_t i = 0; i < pool.freeCount; ++i) {
            uint32_t s = rangeSize(get(i));
            if (s > largest) largest = s;
        }
        pool.largestFree = largest;
    }
};

uint8_t* placeHeader(uint8_t* at, uint8_t* last) {
    BlockHeader header{at + kHeader, last};
    unpoison(at, sizeof header);
    std::memcpy(at, &header, sizeof header);
    poison(at, sizeof header);
    return at + kHeader;
}

}  // namespace

MemoryPool::FreeRange MemoryPool::entry(uint32_t i) const {
    FreeRange range;
    unpoison(entryAddress(i), sizeof range);
    std::memcpy(&range, entryAddress(i), sizeof range);
    poison(entryAddress(i), sizeof range);
    return range;
}

void MemoryPool::setEntry(uint32_t i, const FreeRange& range) {
    unpoison(entryAddress(i), sizeof range);
    std::memcpy(entryAddress(i), &range, sizeof range);
    poison(entryAddress(i), sizeof range);
}

void MemoryPool::releaseRegion(void* region, uint32_t regionSize) {
    unpoison(region, regionSize);
}

void MemoryPool::zeroUnused(uint8_t* p, size_t n) {
    unpoison(p, n);
    std::memset(p, 0, n);
    poison(p, n);
}

void MemoryPool::create(void* region, uint32_t regionSize) {
    poison(region, regionSize);
    start = static_cast<uint8_t*>(region);
    top = start;
    end = start + regionSize - 1;
    size = regionSize;
    freeSize = regionSize;
    liveCount = 0;
    freeCount = 0;
    largestFree = 0;
    zeroFrom = nullptr;
}

void* MemoryPool::allocate(uint32_t n) {
    if (n == 0) return nullptr;
    if (n > UINT32_MAX - 64) {
        if (outOfMemory) outOfMemory(userData, 0);
        return nullptr;
    }
    const uint32_t requested = n;
    n = (n + 7u) & ~7u;
    const uint32_t need = n + kHeader;
    uint8_t* data = nullptr;

    if (largestFree >= need) {
        OpenTable table(*this, 0);
        for (uint32_t i = 0; i < freeCount; ++i) {
            FreeRange range = table.get(i);
            uint32_t s = rangeSize(range);
            if (s < need) continue;
            if (s <= need + 16) {
                data = placeHeader(range.first, range.last);
                table.remove(i);
            } else {
                if (freeSize < 16) break;
                data = placeHeader(range.first, range.first + need - 1);
                range.first += need;
                table.set(i, range);
                freeSize -= 16;
            }
            // Only the entry taken from shrank: the largest changes only when it was that one.
            if (s == largestFree) table.refreshLargest();
            break;
        }
    }

    if (!data) {
        if (freeSize < n + 32) {
            if (outOfMemory) outOfMemory(userData, 0);
            return nullptr;
        }
        if (zeroFrom && top + need > zeroFrom) {
            uint8_t* const from = top > zeroFrom ? top : zeroFrom;
            zeroUnused(from, static_cast<size_t>(top + need - from));
            zeroFrom = top + need;
        }
        data = placeHeader(top, top + n + 15);
        top += need;
        freeSize -= n + 32;
    }
    ++liveCount;
    // Only the requested bytes are open: the rounding and the header after them guard.
    unpoison(data, requested);
    return data;
}

void MemoryPool::free(void* p) {
    if (!p) return;
    --liveCount;
    BlockHeader header;
    unpoison(static_cast<uint8_t*>(p) - kHeader, sizeof header);
    std::memcpy(&header, static_cast<uint8_t*>(p) - kHeader, sizeof header);
    FreeRange range{static_cast<uint8_t*>(p) - kHeader, header.last};
    const uint32_t size = rangeSize(range);
    // A use after free is reported like one on the heap.
    poison(range.first, size);

    OpenTable table(*this, 1);
    if (range.last + 1 == top) {
        for (uint32_t i = 0; i < freeCount; ++i) {
            FreeRange below = table.get(i);
            if (below.last + 1 == range.first) {
                const uint32_t belowSize = rangeSize(below);
                top = below.first;
                freeSize += (size + 16) + (belowSize + 16);
                table.remove(i);
                if (belowSize == largestFree) table.refreshLargest();
                return;
            }
        }
        // The table is unchanged, and so is its largest entry.
        top = range.first;
        freeSize += size + 16;
        return;
    }

    int64_t holder = -1;
    for (uint32_t i = 0; i < freeCount; ++i) {
        FreeRange neighbour = table.get(i);
        bool merged = false;
        if (neighbour.first == range.last + 1) {
            neighbour.first = range.first;
            merged = true;
        } else if (neighbour.last + 1 == range.first) {
            neighbour.last = range.last;
            merged = true;
        }
        if (!merged) continue;
        table.set(i, neighbour);
        if (holder >= 0) {
            table.remove(static_cast<uint32_t>(holder));
            if (static_cast<uint32_t>(holder) < i) --i;
        }
        freeSize += 16;
        range = neighbour;
        holder = i;
    }
    if (holder < 0) {
        table.set(freeCount, range);
        ++freeCount;
    }
    // Only the entries merged into range changed, and each was smaller than it is now.
    if (rangeSize(range) > largestFree) largestFree = rangeSize(range);
}

bool MemoryPool::consistent() const {
    const int64_t expected = (end + 1 - top) - 16 * static_cast<int64_t>(freeCount + liveCount);
    if (expected != static_cast<int64_t>(freeSize)) return false;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < freeCount; ++i) {
        const FreeRange a = entry(i);
        if (a.last + 1 == top) return false;
        if (a.first < start || a.last >= top) return false;
        uint32_t s = rangeSize(a);
        if (s > largest) largest = s;
        for (uint32_t j = i + 1; j < freeCount; ++j) {
            const FreeRange b = entry(j);
            if (a.last + 1 == b.first || b.last + 1 == a.first) return false;
        }
    }
    return largest == largestFree;
}
