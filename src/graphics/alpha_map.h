#pragma once
// AlphaMap: an 8-bit coverage bitmap from a MemoryPool (0 transparent, 255 full). Font module
// glyphs keep their bitmaps in one; textures turn the alpha channel of raw images into one for
// tinted icons.

#include <cstdint>

#include "runtime/memory_pool.h"

struct AlphaMap {
    uint8_t* data = nullptr;  // height * width bytes, row after row
    int32_t height = 0;
    int32_t width = 0;
    MemoryPool* pool = nullptr;

    // Allocates a zero-filled width x height map. False for a negative size or an exhausted
    // pool (the record is then unchanged). A map with no pixels (width or height 0) holds no
    // block.
    bool create(MemoryPool* owner, int32_t newWidth, int32_t newHeight);
    // Gives the data back to its pool and zeroes the record.
    void free();

    uint8_t* row(int32_t y) const { return data + static_cast<int64_t>(y) * width; }
    uint8_t at(int32_t x, int32_t y) const { return row(y)[x]; }
};
