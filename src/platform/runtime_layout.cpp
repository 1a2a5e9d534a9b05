// Runtime initialisation: the static region, the pools carved out of it, the resource library
// and the render surface, in that order.

#include "platform/runtime_layout.h"

#include <cstring>

namespace {

alignas(64) uint8_t region[kStaticRegionSize];
// The region is zero at load. Zeroing it again on the first initialisation would only make the
// system commit all of its pages; a second initialisation (tests) finds it used and clears it.
bool regionUsed = false;

// A full sub-pool answers with a null or false result; the callback itself has nothing to do.
void ignoreOutOfMemory(void*, int) {}

bool carvePool(Runtime& runtime, MemoryPool& pool, uint32_t size) {
    void* block = runtime.rootPool.allocate(size);
    if (block == nullptr) return false;
    std::memset(block, 0, size);
    pool.create(block, size);
    pool.outOfMemory = ignoreOutOfMemory;
    pool.userData = &runtime;
    return true;
}

}  // namespace

uint8_t* staticRegion() {
    return region;
}

bool Runtime::init() {
    *this = Runtime();
    windowWidth = kSurfaceWidth;
    surfaceWidth = kSurfaceWidth;
    windowHeight = kSurfaceHeight;
    surfaceHeight = kSurfaceHeight;

    if (regionUsed) {
        // The pools of the previous run marked the region for the sanitizer; zeroing it is the
        // region's own business again.
        MemoryPool::releaseRegion(region, sizeof region);
        std::memset(region, 0, sizeof region);
    }
    regionUsed = true;
    rootPool.create(region, kStaticRegionSize);

    // The blocks of a freshly zeroed region are zero already; carvePool zeroes them anyway so
    // that the order and the result do not depend on that.
    if (!carvePool(*this, uiPool, kUiPoolSize)) return false;
    if (!carvePool(*this, dataPool, kDataPoolSize)) return false;
    if (!carvePool(*this, battlePool, kBattlePoolSize)) return false;

    resources.init(&dataPool);

    if (!renderSurface.create(&rootPool, kSurfaceWidth, kSurfaceHeight)) return false;
    renderSurface.fillRaw(0, 0, kSurfaceWidth - 1, kSurfaceHeight - 1, kSurfaceStartColor);
    return true;
}

void Runtime::applyWindowResize(float clientWidth, float clientHeight) {
    if (rootPool.freeSize < kSurfaceRebuildReserve) return;
    renderSurface.free();
    surfaceWidth = kSurfaceWidth;
    surfaceHeight = kSurfaceHeight;
    windowWidth = static_cast<uint32_t>(static_cast<int32_t>(clientWidth));
    windowHeight = static_cast<uint32_t>(static_cast<int32_t>(clientHeight));
    if (!renderSurface.create(&rootPool, kSurfaceWidth, kSurfaceHeight)) return;
    renderSurface.fillRaw(0, 0, kSurfaceWidth - 1, kSurfaceHeight - 1, kSurfaceStartColor);
}
