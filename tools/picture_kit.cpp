// The generators' drawing helpers (see picture_kit.h).

#include "picture_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "graphics/draw.h"

namespace kit {

// Surfaces are allocated from a caller's pool, filled with blended colours or triangles, and
// reduced from oversized drawings. White masks from shrinkMask are tinted by drawShape, which
// drawGlow repeats around rings, while stroke reaches the triangle filler through quad. A surface
// that cannot be created or resampled aborts the program, so callers have no error to check.
Surface makeSurface(MemoryPool* pool, int32_t width, int32_t height) {
    Surface s;
    if (!s.create(pool, width, height)) std::abort();
    return s;
}

Color mix(Color a, Color b, float t) {
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    auto channel = [&](uint32_t x, uint32_t y) {
        // The subtraction runs in float, so a falling channel does not wrap: 200 towards 100 at t
        // = 0.25 gives 175.
        return static_cast<uint32_t>(std::lround(x + (static_cast<float>(y) - x) * t));
    };
    return makeColor(channel(colorRed(a), colorRed(b)), channel(colorGreen(a), colorGreen(b)),
                     channel(colorBlue(a), colorBlue(b)), channel(colorAlpha(a), colorAlpha(b)));
}

Surface gradient(MemoryPool* pool, int32_t width, int32_t height, Color a, Color b, float x0,
                 float y0, float x1, float y1) {
    Surface s = makeSurface(pool, width, height);
    float dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // t is the pixel's projection onto the start-to-end line: from x 0 to 100, x = 25
            // gives 0.25. Coinciding points give a everywhere, and mix clamps pixels beyond either
            // end.
            float t = length2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / length2 : 0;
            s.row(y)[x] = mix(a, b, t);
        }
    }
    return s;
}

void quad(Surface& s, DrawPoint a, DrawPoint b, DrawPoint c, DrawPoint d, Color color) {
    fillTriangle(s, a, b, c, color);
    fillTriangle(s, a, c, d, color);
}

void stroke(Surface& s, float x1, float y1, float x2, float y2, float width, Color c) {
    float dx = x2 - x1, dy = y2 - y1;
    float length = std::sqrt(dx * dx + dy * dy);
    if (length <= 0) return;
    // The normal scaled to half the width: (0,0) to (10,0) with width 4 gives (0,2), so the
    // corners lie 2 above and below. The early return keeps the division from meeting zero.
    float nx = -dy / length * width / 2, ny = dx / length * width / 2;
    quad(s, {x1 + nx, y1 + ny}, {x2 + nx, y2 + ny}, {x2 - nx, y2 - ny}, {x1 - nx, y1 - ny}, c);
}

Surface shrink(MemoryPool* pool, const Surface& big, int32_t factor) {
    Surface small;
    if (!resampleTexture(pool, big, big.width / factor, big.height / factor, small)) std::abort();
    return small;
}

Surface shrinkMask(MemoryPool* pool, const Surface& big, int32_t factor) {
    Surface small = shrink(pool, big, factor);
    for (int32_t i = 0; i < small.width * small.height; ++i) {
        // Averaging darkens the white at soft edges along with the alpha; restoring 255 keeps
        // drawShape's tint from being darkened by coverage twice.
        small.pixels[i] = makeColor(255, 255, 255, colorAlpha(small.pixels[i]));
    }
    return small;
}

void unpremultiply(Surface& s) {
    for (int32_t i = 0; i < s.width * s.height; ++i) {
        Color c = s.pixels[i];
        uint32_t a = colorAlpha(c);
        if (a == 0 || a == 255) continue;
        // Rounded division, capped at 255 for a channel above its alpha: v = 64 with a = 128 gives
        // 128. A second pass would brighten it again, so run this once per picture.
        auto up = [&](uint32_t v) { return std::min<uint32_t>(255, (v * 255 + a / 2) / a); };
        s.pixels[i] = makeColor(up(colorRed(c)), up(colorGreen(c)), up(colorBlue(c)), a);
    }
}

void drawShape(Surface& target, const Surface& mask, int32_t x, int32_t y, Color c) {
    ColorTransform t{colorRed(c) / 255.0f, colorGreen(c) / 255.0f, colorBlue(c) / 255.0f,
                     colorAlpha(c) / 255.0f};
    drawTexture(target, mask, x, y, 0, &t);
}

void drawGlow(Surface& target, const Surface& mask, int32_t x, int32_t y, int32_t radius, Color c) {
    const int copies = 24;
    // Rings shrink inward by a third of the radius, at least 1: radius 10 draws at 10, 7, 4 and 1.
    // Overlapping copies build up, hence a small alpha in c.
    for (int r = radius; r > 0; r -= radius / 3 > 0 ? radius / 3 : 1) {
        for (int k = 0; k < copies; ++k) {
            float angle = 6.2831853f * k / copies;
            drawShape(target, mask, x + static_cast<int32_t>(std::lround(r * std::cos(angle))),
                      y + static_cast<int32_t>(std::lround(r * std::sin(angle))), c);
        }
    }
}

}  // namespace kit
