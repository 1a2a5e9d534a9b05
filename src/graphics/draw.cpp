// Rectangles, frames and triangles. The opaque rectangle fill is the only primitive that
// stores pixels without going through the blending rule.

#include <cstring>
#include <utility>

#include "graphics/draw.h"
#include "graphics/draw_math.h"

void fillRect(Surface& surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color c) {
    uint32_t alpha = colorAlpha(c);
    if (alpha == 0 || surface.empty()) return;
    int32_t left = x1 < x2 ? x1 : x2;
    int32_t right = x1 < x2 ? x2 : x1;
    int32_t top = y1 < y2 ? y1 : y2;
    int32_t bottom = y1 < y2 ? y2 : y1;
    int32_t clipLeft = surface.clipLeft > 0 ? surface.clipLeft : 0;
    int32_t clipTop = surface.clipTop > 0 ? surface.clipTop : 0;
    int32_t clipRight =
        surface.clipRight < surface.width - 1 ? surface.clipRight : surface.width - 1;
    int32_t clipBottom =
        surface.clipBottom < surface.height - 1 ? surface.clipBottom : surface.height - 1;
    if (left < clipLeft) left = clipLeft;
    if (top < clipTop) top = clipTop;
    if (right > clipRight) right = clipRight;
    if (bottom > clipBottom) bottom = clipBottom;
    if (left > right || top > bottom) return;
    if (alpha == 255) {
        int32_t count = right - left + 1;
        uint32_t* first = surface.row(top) + left;
        for (int32_t i = 0; i < count; ++i) first[i] = c;
        for (int32_t y = top + 1; y <= bottom; ++y) {
            std::memcpy(surface.row(y) + left, first, static_cast<size_t>(count) * 4);
        }
        return;
    }
    for (int32_t y = top; y <= bottom; ++y) {
        for (int32_t x = left; x <= right; ++x) surface.plot(x, y, c);
    }
}

void frameRect(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
               int32_t border, Color c) {
    if (border <= 0) return;
    int32_t b = border;
    fillRect(surface, left, top, right, top + b - 1, c);
    fillRect(surface, left, bottom - b + 1, right, bottom, c);
    fillRect(surface, left, top + b, left + b - 1, bottom - b, c);
    fillRect(surface, right - b + 1, top + b, right, bottom - b, c);
}

namespace {

// The x at which the edge from a to b crosses the height y; a vertical edge keeps its x and a
// horizontal one (never asked for inside its rows) its start.
float crossing(DrawPoint a, DrawPoint b, float y) {
    if (a.x == b.x || a.y == b.y) return a.x;
    return a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
}

// Plots one row from int(xa) to int(xb), whichever is smaller first, cut at the clip bounds.
void triangleRow(Surface& surface, int32_t y, float xa, float xb, Color c) {
    float low = xa < xb ? xa : xb;
    float high = xa < xb ? xb : xa;
    int32_t first = truncateToInt(low);
    int32_t last = truncateToInt(high);
    if (first < surface.clipLeft) first = surface.clipLeft;
    if (last > surface.clipRight) last = surface.clipRight;
    for (int32_t x = first; x <= last; ++x) surface.plot(x, y, c);
}

}  // namespace

void fillTriangle(Surface& surface, DrawPoint a, DrawPoint b, DrawPoint c, Color color) {
    if (colorAlpha(color) == 0 || surface.empty()) return;
    DrawPoint top = a;
    DrawPoint middle = b;
    DrawPoint bottom = c;
    if (middle.y < top.y) std::swap(middle, top);
    if (bottom.y < middle.y) std::swap(bottom, middle);
    if (middle.y < top.y) std::swap(middle, top);
    // Rows above and below the clip rectangle are skipped without changing what is drawn.
    int32_t y = truncateToInt(top.y + 0.5);
    if (y < surface.clipTop) y = surface.clipTop;
    for (; y <= surface.clipBottom && static_cast<float>(y) + 0.5f <= middle.y; ++y) {
        float rowY = static_cast<float>(y) + 0.5f;
        triangleRow(surface, y, crossing(top, middle, rowY), crossing(top, bottom, rowY), color);
    }
    y = truncateToInt(middle.y + 0.5);
    if (y < surface.clipTop) y = surface.clipTop;
    for (; y <= surface.clipBottom && static_cast<float>(y) + 0.5f < bottom.y; ++y) {
        float rowY = static_cast<float>(y) + 0.5f;
        triangleRow(surface, y, crossing(middle, bottom, rowY), crossing(top, bottom, rowY), color);
    }
}
