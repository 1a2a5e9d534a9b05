#pragma once
// Memory pools over regions of the system heap, for the ortivex-cli commands: a region carved
// into one MemoryPool, and the sizing rule of the commands that learn what their input needs only
// by trying it (assemble, load a JSON document, load a texture): a pool sized for the input,
// doubled and the work done again each time the pool runs dry, up to a largest size.

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "runtime/memory_pool.h"

// One heap region and the pool laid over it. A PoolRegion owns its region; it is not copied.
class PoolRegion {
public:
    PoolRegion() = default;
    PoolRegion(const PoolRegion&) = delete;
    PoolRegion& operator=(const PoolRegion&) = delete;

    // Replaces the region by a fresh one of size bytes (1 to UINT32_MAX), zero-filled when asked,
    // and creates the pool over it. False, and no pool, when the heap has no such region. A
    // zeroed region is fresh pages of the system (huge pages where it has them): only the pages
    // the pool reaches are ever touched, so a large pool costs nothing up front.
    bool create(uint64_t size, bool zeroed = false);

    MemoryPool pool;

private:
    // A heap block, or a zeroed region of the system of the given size.
    struct FreeRegion {
        size_t zeroedBytes;  // 0 for a heap block (the deleter is value-initialised)
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, FreeRegion> region;
};

// The grow-and-retry loop, written as
//
//   GrowingPool pools(firstSize, largestSize);
//   while (pools.next()) {
//       ... work in pools.pool(); return on success ...
//   }
//   ... the work failed ...
//
// Each attempt gets a fresh pool: the first of firstSize bytes, each later one twice the last,
// never more than largestSize. Another attempt comes only when the last one ran its pool dry.
class GrowingPool {
public:
    GrowingPool(uint64_t firstSize, uint64_t largestSize);
    GrowingPool(const GrowingPool&) = delete;
    GrowingPool& operator=(const GrowingPool&) = delete;

    // Prepares the pool of the next attempt. False when none is left: the last attempt failed
    // with room to spare, or in the largest pool, or the heap has no region of the next size
    // (said on standard error).
    bool next();
    MemoryPool& pool() { return current.pool; }

private:
    static void noteExhaustion(void* userData, int code);

    PoolRegion current;
    uint64_t size;
    uint64_t largest;
    bool started = false;
    bool exhausted = false;  // the current pool ran dry
};
