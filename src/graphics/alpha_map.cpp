// AlphaMap creation and release.

#include "graphics/alpha_map.h"

#include <cstring>

// Allocates and releases zero-filled 8-bit maps. The fields change only once the block is in hand;
// an earlier block is not released here, so call free first.
bool AlphaMap::create(MemoryPool* owner, int32_t newWidth, int32_t newHeight) {
    if (owner == nullptr || newWidth < 0 || newHeight < 0) return false;
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32.
    uint64_t bytes = static_cast<uint64_t>(newWidth) * static_cast<uint64_t>(newHeight);
    if (bytes > UINT32_MAX) return false;
    uint8_t* block = nullptr;
    if (bytes > 0) {
        block = static_cast<uint8_t*>(owner->allocate(static_cast<uint32_t>(bytes)));
        if (block == nullptr) return false;
        std::memset(block, 0, static_cast<size_t>(bytes));
    }
    data = block;
    width = newWidth;
    height = newHeight;
    pool = owner;
    return true;
}

void AlphaMap::free() {
    if (data != nullptr && pool != nullptr) pool->free(data);
    *this = AlphaMap{};
}
