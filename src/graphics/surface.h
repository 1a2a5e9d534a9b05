#pragma once
// Surface: a rectangle of 32-bit pixels from a MemoryPool with a clip rectangle, and Color, the
// pixel value 0xAABBGGRR (bytes in memory red, green, blue, alpha). The render surface, textures
// and widgets' off-screen buffers are surfaces. plot() is the one blending rule that every
// drawing primitive, glyph and blended texture copy ends in; fillRaw() and copyRaw() are the
// unblended bulk operations (the frame loop's clear, widgets' buffer copies).

#include <cstdint>

#include "runtime/memory_pool.h"

// 0xAABBGGRR: alpha bits 24-31, blue 16-23, green 8-15, red 0-7.
using Color = uint32_t;

constexpr uint32_t colorRed(Color c) {
    return c & 0xFFu;
}
constexpr uint32_t colorGreen(Color c) {
    return (c >> 8) & 0xFFu;
}
constexpr uint32_t colorBlue(Color c) {
    return (c >> 16) & 0xFFu;
}
constexpr uint32_t colorAlpha(Color c) {
    return c >> 24;
}
constexpr Color makeColor(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha = 255) {
    return (red & 0xFFu) | (green & 0xFFu) << 8 | (blue & 0xFFu) << 16 | (alpha & 0xFFu) << 24;
}
// The colour with its alpha byte replaced (coverage-scaled drawing uses this).
constexpr Color withAlpha(Color c, uint32_t alpha) {
    return (c & 0x00FFFFFFu) | (alpha & 0xFFu) << 24;
}

// Exact truncating division by 255 for 0 <= v <= 65535 (multiply and shift).
constexpr uint32_t divide255(uint32_t v) {
    return (v * 0x8081u) >> 23;
}

// Blends c over d with alpha a (1 ... 254): colour channels are the weighted average, the alpha
// channel is composited with the over operator.
constexpr Color blendColor(Color d, Color c, uint32_t a) {
    uint32_t i = 255 - a;
    uint32_t red = divide255(colorRed(d) * i + colorRed(c) * a);
    uint32_t green = divide255(colorGreen(d) * i + colorGreen(c) * a);
    uint32_t blue = divide255(colorBlue(d) * i + colorBlue(c) * a);
    uint32_t alpha = 255 - divide255((255 - colorAlpha(d)) * i);
    return red | green << 8 | blue << 16 | alpha << 24;
}

struct Surface {
    MemoryPool* pool = nullptr;  // pool of the pixel block
    uint32_t* pixels = nullptr;  // width * height pixels, row after row, no padding
    int32_t height = 0;
    int32_t width = 0;
    // Inclusive bounds that blended drawing may touch; always inside the surface.
    int32_t clipLeft = 0;
    int32_t clipTop = 0;
    int32_t clipRight = 0;
    int32_t clipBottom = 0;

    // Allocates width * height transparent black pixels from owner and clips to the whole
    // surface. False for a non-positive size or an exhausted pool; the record is then unchanged.
    bool create(MemoryPool* owner, int32_t newWidth, int32_t newHeight);
    // Gives the pixels back to their pool and zeroes the record; nothing for a zeroed record.
    void free();

    bool empty() const { return pixels == nullptr; }
    uint32_t* row(int32_t y) const { return pixels + static_cast<int64_t>(y) * width; }
    // Unchecked read of one pixel; the caller keeps (x, y) inside the surface.
    Color pixel(int32_t x, int32_t y) const { return row(y)[x]; }

    // Blends one pixel inside the clip rectangle of a created surface; alpha 0 does nothing,
    // alpha 255 stores c.
    void plot(int32_t x, int32_t y, Color c) {
        uint32_t a = colorAlpha(c);
        if (a == 0) return;
        if (x > clipRight || x < clipLeft || y > clipBottom || y < clipTop) return;
        uint32_t* p = row(y) + x;
        *p = a == 255 ? c : blendColor(*p, c, a);
    }

    // Stores c unblended into the rectangle (corners in either order, inclusive), cut at the
    // surface bounds; the clip rectangle is not consulted.
    void fillRaw(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color c);
    // Copies source unblended with its top-left pixel at (x, y), cut at this surface's bounds
    // (not its clip rectangle). Alpha is copied as it stands.
    void copyRaw(const Surface& source, int32_t x, int32_t y);
    // Clip = the rectangle cut to the surface. Widgets save the four clip fields before
    // narrowing them and put them back with this same call.
    void setClip(int32_t left, int32_t top, int32_t right, int32_t bottom);
};
