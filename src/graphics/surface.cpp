// Surface creation, the raw bulk operations and the clip rectangle.

#include "graphics/surface.h"

#include <cstring>

// Manages a pool-allocated block of 32-bit pixels and copies colours into it without blending.
// create sets the surface fields only once the block is allocated and zeroed, so a failed call
// changes nothing; its byte count is formed in 64 bits, and 32768 x 32768 pixels, 2^32 bytes, are
// refused. fillRaw and copyRaw cut their area to the surface bounds and ignore the clip rectangle,
// which setClip maintains.
bool Surface::create(MemoryPool* owner, int32_t newWidth, int32_t newHeight) {
    if (owner == nullptr || newWidth <= 0 || newHeight <= 0) return false;
    uint64_t bytes = static_cast<uint64_t>(newWidth) * static_cast<uint64_t>(newHeight) * 4;
    if (bytes > UINT32_MAX) return false;
    auto* block = static_cast<uint32_t*>(owner->allocate(static_cast<uint32_t>(bytes)));
    if (block == nullptr) return false;
    std::memset(block, 0, static_cast<size_t>(bytes));
    pool = owner;
    pixels = block;
    width = newWidth;
    height = newHeight;
    clipLeft = 0;
    clipTop = 0;
    clipRight = newWidth - 1;
    clipBottom = newHeight - 1;
    return true;
}

void Surface::free() {
    if (pixels != nullptr && pool != nullptr) pool->free(pixels);
    *this = Surface{};
}

void Surface::fillRaw(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color c) {
    if (pixels == nullptr) return;
    // Corners may come in any order and both are inclusive, hence the + 1 in count.
    int32_t left = x1 < x2 ? x1 : x2;
    int32_t right = x1 < x2 ? x2 : x1;
    int32_t top = y1 < y2 ? y1 : y2;
    int32_t bottom = y1 < y2 ? y2 : y1;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > width - 1) right = width - 1;
    if (bottom > height - 1) bottom = height - 1;
    if (left > right || top > bottom) return;
    int32_t count = right - left + 1;
    uint32_t* first = row(top) + left;
    for (int32_t i = 0; i < count; ++i) first[i] = c;
    // Every further row is a block copy of the first one.
    for (int32_t y = top + 1; y <= bottom; ++y) {
        std::memcpy(row(y) + left, first, static_cast<size_t>(count) * 4);
    }
}

void Surface::copyRaw(const Surface& source, int32_t x, int32_t y) {
    if (pixels == nullptr || source.pixels == nullptr) return;
    // 64-bit sums: a far-off position must not wrap into the surface.
    int64_t sourceRight = static_cast<int64_t>(x) + source.width;
    int64_t sourceBottom = static_cast<int64_t>(y) + source.height;
    if (sourceRight <= 0 || x >= width || sourceBottom <= 0 || y >= height) return;
    // Right and bottom are exclusive here. A source 10 wide at x = -3 on a surface 20 wide covers
    // columns 0 to 6 and is read from its column 3.
    int32_t left = x < 0 ? 0 : x;
    int32_t top = y < 0 ? 0 : y;
    int32_t right = static_cast<int32_t>(sourceRight < width ? sourceRight : width);
    int32_t bottom = static_cast<int32_t>(sourceBottom < height ? sourceBottom : height);
    size_t bytes = static_cast<size_t>(right - left) * 4;
    for (int32_t destY = top; destY < bottom; ++destY) {
        const uint32_t* from = source.row(destY - y) + (left - x);
        std::memmove(row(destY) + left, from, bytes);
    }
}

// Edges are inclusive and limited to the surface. A rectangle wholly outside ends up with left
// above right or top above bottom, so loops over it do nothing.
void Surface::setClip(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    clipLeft = left > 0 ? left : 0;
    clipTop = top > 0 ? top : 0;
    clipRight = right < width - 1 ? right : width - 1;
    clipBottom = bottom < height - 1 ? bottom : height - 1;
}
