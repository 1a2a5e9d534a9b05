#pragma once
// Drawing primitives: filled and outlined shapes drawn into a Surface with a Color. Widgets,
// the battle world and the demo sheet draw with these. Every primitive blends through
// Surface::plot (clip rectangle included) except the opaque rectangle fill, which stores whole
// rows; slanted lines and curved edges are anti-aliased by scaling the colour's alpha with the
// pixel's coverage, axis-aligned edges are not. A colour with alpha 0 draws nothing. Corners
// are inclusive pixel positions and, except for frameRect, may be given in either order. No
// primitive allocates; they are used by one thread at a time (the frame thread).

#include <cstdint>

#include "graphics/surface.h"

// Filled rectangle (x1, y1) - (x2, y2), cut at the clip rectangle.
void fillRect(Surface& surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color c);

// Outline of left..right x top..bottom whose four bands are border pixels thick, drawn inward.
// The bands do not overlap, so a translucent frame has a uniform alpha. border <= 0: nothing.
void frameRect(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
               int32_t border, Color c);

// Anti-aliased line one pixel wide between the pixel centres of the two end points, without
// caps. Horizontal and vertical lines are exact one-pixel rows or columns; a zero-length line
// plots its one pixel.
void drawLine(Surface& surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color c);

// Anti-aliased filled disc of the given radius around (centreX, centreY); radius 0 draws
// nothing. A disc mostly off the surface is scanned pixel by pixel, any other with an
// eight-way symmetric scan.
void fillCircle(Surface& surface, int32_t centreX, int32_t centreY, int32_t radius, Color c);

// Filled rectangle with quarter-circle corners of the given radius (anti-aliased corners).
// Radius 0 gives the plain rectangle; the shape is meant for radius <= half the width and
// half the height.
void fillRoundedRect(Surface& surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float radius,
                     Color c);

// Outline of the rounded rectangle, border pixels thick, with anti-aliased inner and outer
// corner edges. Radius 0 gives the plain frame (frameRect).
void frameRoundedRect(Surface& surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      float radius, float border, Color c);

// A point with sub-pixel coordinates for the triangle.
struct DrawPoint {
    float x = 0;
    float y = 0;
};

// Filled triangle, not anti-aliased: every pixel row whose centre lies within the triangle's
// height gets the pixels from the left to the right edge crossing (at least one pixel). The
// UI uses it for small arrow marks.
void fillTriangle(Surface& surface, DrawPoint a, DrawPoint b, DrawPoint c, Color color);
