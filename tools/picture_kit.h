#pragma once
// Helpers of the picture generators: everything is drawn with the game's own primitives, fonts
// and texture drawing; the kit adds the pool, supersampled masks, gradients and thick strokes.

#include <cstdint>
#include <vector>

#include "graphics/draw.h"
#include "graphics/surface.h"
#include "graphics/texture_draw.h"

namespace kit {

// A pool large enough for every picture the generators draw.
struct Pool {
    std::vector<uint8_t> region;
    MemoryPool pool;
    explicit Pool(size_t bytes = size_t{512} << 20) : region(bytes) {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
    }
    MemoryPool* operator->() { return &pool; }
    MemoryPool* get() { return &pool; }
};

Surface makeSurface(MemoryPool* pool, int32_t width, int32_t height);

// Linear blend of two colours, t in 0 ... 1.
Color mix(Color a, Color b, float t);

// A surface filled with a gradient from a (at the start point) to b (at the end point).
Surface gradient(MemoryPool* pool, int32_t width, int32_t height, Color a, Color b, float x0,
                 float y0, float x1, float y1);

// A segment of the given width as two triangles (square ends at right angles to it).
void stroke(Surface& s, float x1, float y1, float x2, float y2, float width, Color c);

// A convex quadrilateral as two triangles.
void quad(Surface& s, DrawPoint a, DrawPoint b, DrawPoint c, DrawPoint d, Color color);

// Scales a supersampled picture down by factor with the game's area-averaging resample. The
// average of premultiplied colours stays premultiplied.
Surface shrink(MemoryPool* pool, const Surface& big, int32_t factor);
// The same for a mask of white shapes: the result is white with the averaged alpha.
Surface shrinkMask(MemoryPool* pool, const Surface& big, int32_t factor);

// Plot blends colour channels over transparent black as premultiplied colour; pictures that
// end up with partial alpha are written with straight alpha, as PNG stores it.
void unpremultiply(Surface& s);

// Draws mask (white shapes) in colour c at (x, y): the mask's alpha shapes the colour.
void drawShape(Surface& target, const Surface& mask, int32_t x, int32_t y, Color c);

// Draws the mask blurred: copies on a ring of the given radius, each with a small alpha.
void drawGlow(Surface& target, const Surface& mask, int32_t x, int32_t y, int32_t radius, Color c);

}  // namespace kit
