// The heap regions under the ortivex-cli commands' pools, and their grow-and-retry loop.

#include "cli/pool_region.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/zeroed_memory.h"

// Supplies the memory under the commands' pools, and repeats work in larger ones when a pool runs
// dry. The pool reports that through noteExhaustion, which sets a flag on the GrowingPool found in
// userData; the following next() reads the flag to decide whether another attempt is worthwhile.
// create frees the old region before asking for the new one, so pointers into the former pool are
// invalid even when it fails.
bool PoolRegion::create(uint64_t size, bool zeroed) {
    region.reset();
    pool = MemoryPool{};
    if (size == 0 || size > UINT32_MAX) return false;
    const size_t bytes = static_cast<size_t>(size);
    if (zeroed) {
        region = std::unique_ptr<uint8_t, FreeRegion>(
            static_cast<uint8_t*>(zeroedRegionCreate(bytes)), FreeRegion{bytes});
    } else {
        region = std::unique_ptr<uint8_t, FreeRegion>(static_cast<uint8_t*>(std::malloc(bytes)),
                                                      FreeRegion{0});
    }
    if (!region) return false;
    pool.create(region.get(), static_cast<uint32_t>(size));
    return true;
}

void PoolRegion::FreeRegion::operator()(uint8_t* p) const {
    if (zeroedBytes == 0) {
        std::free(p);
        return;
    }
    // The pool's marks on the region are lifted before the pages go back to the system.
    MemoryPool::releaseRegion(p, static_cast<uint32_t>(zeroedBytes));
    zeroedRegionRelease(p, zeroedBytes);
}

GrowingPool::GrowingPool(uint64_t firstSize, uint64_t largestSize)
    : size(firstSize), largest(largestSize) {}

void GrowingPool::noteExhaustion(void* userData, int) {
    static_cast<GrowingPool*>(userData)->exhausted = true;
}

bool GrowingPool::next() {
    if (started) {
        if (!exhausted || size >= largest) return false;
        size *= 2;
    }
    started = true;
    // From 600 MiB with a largest size of 1 GiB, the second attempt gets 1 GiB, not 1200 MiB, and
    // is the last.
    if (size > largest) size = largest;
    exhausted = false;
    if (!current.create(size)) {
        std::fprintf(stderr, "ortivex-cli: no memory for a pool of %" PRIu64 " bytes\n", size);
        return false;
    }
    // create has replaced the pool object, so the callback is set again for each attempt.
    current.pool.outOfMemory = noteExhaustion;
    current.pool.userData = this;
    return true;
}
