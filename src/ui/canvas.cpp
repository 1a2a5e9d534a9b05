// Row-wise canvas compositing by the plot rule.

#include "ui/canvas.h"

// Copies a canvas onto a target by first cutting the visible window in canvas coordinates, so the
// pixel loop needs no clip test. The sums are 64-bit so that extreme positions do not overflow.
// The icon routine below takes the other way and hands single pixels to the surface's plot.
void compositeCanvas(Surface& target, const Surface& canvas, int32_t x, int32_t y) {
    if (target.empty() || canvas.empty()) return;
    // The canvas columns and rows that land inside the clip rectangle.
    const int64_t left = target.clipLeft > x ? target.clipLeft - static_cast<int64_t>(x) : 0;
    // With clipTop 10 and y 4, the first row is 6.
    const int64_t top = target.clipTop > y ? target.clipTop - static_cast<int64_t>(y) : 0;
    int64_t right = static_cast<int64_t>(target.clipRight) - x;
    int64_t bottom = static_cast<int64_t>(target.clipBottom) - y;
    if (right > canvas.width - 1) right = canvas.width - 1;
    if (bottom > canvas.height - 1) bottom = canvas.height - 1;
    // The canvas lies wholly outside the clip rectangle.
    if (left > right || top > bottom) return;
    for (int64_t v = top; v <= bottom; ++v) {
        const uint32_t* from = canvas.row(static_cast<int32_t>(v));
        uint32_t* to = target.row(static_cast<int32_t>(y + v));
        for (int64_t u = left; u <= right; ++u) {
            const Color c = from[u];
            const uint32_t a = colorAlpha(c);
            uint32_t& d = to[x + u];
            if (a == 255) {
                d = c;
            } else if (a != 0) {
                d = blendColor(d, c, a);
            }
        }
    }
}

void drawIcon(Surface& s, const AlphaMap& icon, int32_t left, int32_t top, Color c) {
    const uint32_t a = colorAlpha(c);
    for (int32_t y = 0; y < icon.height; ++y) {
        const uint8_t* row = icon.row(y);
        for (int32_t x = 0; x < icon.width; ++x) {
            // Colour alpha 200 at coverage 128 gives 200 * 128 / 255 = 100.
            if (row[x]) s.plot(left + x, top + y, withAlpha(c, a * row[x] / 255));
        }
    }
}
