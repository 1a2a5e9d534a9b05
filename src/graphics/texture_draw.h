#pragma once
// Texture drawing: a texture (a Surface) drawn onto a surface plainly at an aligned anchor with
// an optional colour transform, shaped by a mask's alpha, resampled to a new size by area
// averaging, or scaled and rotated about a centre. Everything drawn goes through
// Surface::plot, so it blends and respects the clip rectangle. Widgets, the pages and the
// particles draw their pictures with it.

#include <cstdint>

#include "graphics/surface.h"
#include "runtime/memory_pool.h"

// Factors for red, green, blue and alpha. A transformed channel is
// min(255, int(factor * 1000) * channel / 1000) in integers; negative factors count as 0.
struct ColorTransform {
    float red = 1;
    float green = 1;
    float blue = 1;
    float alpha = 1;
};

Color transformColor(Color c, const ColorTransform& transform);

// Plots every texel whose position falls on the surface; the anchor (x, y) is the point of the
// texture named by the alignment code (text_align.h). A null transform draws the texels as
// they are.
void drawTexture(Surface& surface, const Surface& texture, int32_t x, int32_t y, int32_t alignment,
                 const ColorTransform* transform);

// As drawTexture over the overlap of mask and texture, aligned by the mask's size; each texel's
// alpha is multiplied by the mask texel's alpha (/ 255).
void drawMasked(Surface& surface, const Surface& mask, const Surface& texture, int32_t x, int32_t y,
                int32_t alignment);

// Creates result, a width x height copy of source in which each pixel is the area-weighted
// average of the source pixels under its footprint. False when the surface cannot be created.
bool resampleTexture(MemoryPool* pool, const Surface& source, int32_t width, int32_t height,
                     Surface& result);

// Draws the texture scaled by scale and turned by angle degrees (clockwise on screen for a
// positive angle) about (centreX, centreY), nearest texel for each pixel. The drawn box is the
// scaled texture's box, not enlarged for the turn, so the corners of a turned texture are cut.
void drawRotated(Surface& surface, const Surface& texture, int32_t centreX, int32_t centreY,
                 const ColorTransform* transform, float scale, float angle);
