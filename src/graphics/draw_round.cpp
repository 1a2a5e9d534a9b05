// Discs and rounded rectangles. Their curved edges are anti-aliased with the coverage
// estimates below; the straight parts are rectangle fills.

#include "graphics/draw.h"
#include "graphics/draw_math.h"

namespace {

// Draws discs, filled rounded rectangles and rounded frames on a Surface, softening curved edges
// by scaling the colour's alpha with an estimated coverage. fillCircle clips the disc's bounding
// box and then picks one of two scans by comparing areas. The two rectangle functions sort their
// corners with sortBox, let roundedCorners plot the arcs and fill what lies between with fillRect.
// The loops and bands are cut so that mirrored halves meet without plotting a shared middle row or
// column twice. The public functions return at once for a zero alpha or an empty surface.
void plotScaled(Surface& surface, int32_t x, int32_t y, Color c, float factor) {
    surface.plot(x, y, withAlpha(c, scaledAlpha(colorAlpha(c), factor)));
}

// Bounding-box scan: every pixel nearer than the radius, fading over the last 1.414 pixels.
void circleByPixels(Surface& surface, int32_t cx, int32_t cy, int32_t r, Color c, int32_t left,
                    int32_t top, int32_t right, int32_t bottom) {
    float radius = static_cast<float>(r);
    for (int32_t y = top; y <= bottom; ++y) {
        // Both coordinates become floats before the subtraction, so a centre far off the surface
        // cannot overflow an integer difference.
        float dy = static_cast<float>(y) - static_cast<float>(cy);
        for (int32_t x = left; x <= right; ++x) {
            float dx = static_cast<float>(x) - static_cast<float>(cx);
            float d = drawSquareRoot(dx * dx + dy * dy);
            if (!(d < radius)) continue;
            // With radius 10 a pixel at distance 9.293 has 0.707 left to the edge, so its factor
            // is 0.5 and an alpha of 255 is plotted as 127.
            if (radius - d < 1.414f) {
                plotScaled(surface, x, y, c, (radius - d) / 1.414f);
            } else {
                surface.plot(x, y, c);
            }
        }
    }
}

// Plots (a, b) offsets from the centre in all eight octant positions.
void plotEight(Surface& surface, int32_t cx, int32_t cy, int32_t a, int32_t b, Color c) {
    // The eight positions differ only when a and b are unequal and both nonzero. circleBySymmetry
    // therefore plots the axes and diagonals itself and calls this with a > b > 0.
    surface.plot(cx + a, cy + b, c);
    surface.plot(cx - a, cy + b, c);
    surface.plot(cx + a, cy - b, c);
    surface.plot(cx - a, cy - b, c);
    surface.plot(cx + b, cy + a, c);
    surface.plot(cx - b, cy + a, c);
    surface.plot(cx + b, cy - a, c);
    surface.plot(cx - b, cy - a, c);
}

// Eight-way scan: the axes, the diagonals, then per row of one octant its edge pixels (from
// where the circle crosses the row's upper and lower border) and the interior run.
void circleBySymmetry(Surface& surface, int32_t cx, int32_t cy, int32_t r, Color c) {
    // Radius 0 gets this far from fillCircle, because its one-pixel box is not smaller than a disc
    // area of 0; nothing is drawn for it.
    if (r < 1) return;
    uint32_t alpha = colorAlpha(c);
    surface.plot(cx, cy, c);
    int64_t r64 = r;
    if (cx < -r64 || cy < -r64 || cx >= surface.width + r64 || cy >= surface.height + r64) return;
    // The circle passes through the middle of the four pixels at distance r on the axes, so they
    // get half the alpha, 127 for 255.
    Color half = withAlpha(c, alpha >> 1);
    surface.plot(cx + r, cy, half);
    surface.plot(cx - r, cy, half);
    surface.plot(cx, cy + r, half);
    surface.plot(cx, cy - r, half);
    for (int32_t k = 1; k <= r - 1; ++k) {
        surface.plot(cx + k, cy, c);
        surface.plot(cx - k, cy, c);
        surface.plot(cx, cy + k, c);
        surface.plot(cx, cy - k, c);
    }
    float radius = static_cast<float>(r);
    float f = radius / 1.4142135f;
    // m is the diagonal pixel that the circle crosses and g how far into that pixel the crossing
    // lies. Taking the arc there as a 45 degree line, the covered area is 2g² up to the pixel's
    // middle and 1 - 2(1 - g)² beyond it. For r = 10, f is 7.071, m is 7, g is 0.571 and tip is
    // 0.632, which turns alpha 255 into 161.
    int32_t m = truncateToInt(f + 0.5f);
    float g = f + 0.5f - static_cast<float>(m);
    float tip = g > 0.5f ? 1 - 2 * (1 - g) * (1 - g) : 2 * g * g;
    Color diagonalTip = withAlpha(c, scaledAlpha(alpha, tip));
    surface.plot(cx + m, cy + m, diagonalTip);
    surface.plot(cx - m, cy + m, diagonalTip);
    surface.plot(cx + m, cy - m, diagonalTip);
    surface.plot(cx - m, cy - m, diagonalTip);
    for (int32_t k = 1; k <= m - 1; ++k) {
        surface.plot(cx + k, cy + k, c);
        surface.plot(cx - k, cy + k, c);
        surface.plot(cx + k, cy - k, c);
        surface.plot(cx - k, cy - k, c);
    }
    float squared = radius * radius;
    // The added 0.5 makes truncation give the pixel column, since column x spans x - 0.5 to x +
    // 0.5. This first value belongs to the border between rows 0 and 1, at height 0.5.
    float upper = drawSquareRoot(squared - 0.25f) + 0.5f;
    for (int32_t k = 1; k <= m - 1; ++k) {
        float border = static_cast<float>(k) + 0.5f;
        float lower = drawSquareRoot(squared - border * border) + 0.5f;
        int32_t p = truncateToInt(upper);
        int32_t q = truncateToInt(lower);
        float spread = (upper - lower) / 2;
        // In this octant the edge moves by less than one column per row, so it touches one column
        // or two neighbours. With one column the coverage is the mean of the two crossings: for r
        // = 10, k = 1 they are 10.487 and 10.387, giving 0.437 in column 10.
        if (p == q) {
            float average = lower - static_cast<float>(q) + spread;
            plotEight(surface, cx, cy, q, k, withAlpha(c, scaledAlpha(alpha, average)));
        } else {
            // The edge cuts a small triangle off each of two columns; j and l are the shares of
            // the row's height these triangles take. For r = 10, k = 3 the crossings are 10.182
            // and 9.867, so column 10 gets 0.053 and column 9 gets 0.972.
            float j = (upper - static_cast<float>(p)) / (upper - lower);
            float l = (1 - (lower - static_cast<float>(q))) / (upper - lower);
            plotEight(surface, cx, cy, p, k, withAlpha(c, scaledAlpha(alpha, j * j * spread)));
            plotEight(surface, cx, cy, q, k, withAlpha(c, scaledAlpha(alpha, 1 - l * l * spread)));
        }
        // The run starts past the diagonal pixel and stops before the edge pixel q, both of which
        // are plotted separately.
        for (int32_t x = k + 1; x <= q - 1; ++x) plotEight(surface, cx, cy, x, k, c);
        // The lower border of this row is the upper border of the next, which saves a square root
        // per row.
        upper = lower;
    }
}

// Row i (or column k) has not passed the middle of a side of the given length.
bool beforeMiddle(int32_t i, int64_t length) {
    // A length of 5 admits 0, 1 and 2, the last being its own mirror image; a length of 4 admits 0
    // and 1.
    return length % 2 == 0 ? i < length / 2 : i <= length / 2;
}

struct RoundedBox {
    int32_t left, top, right, bottom;
    int64_t width, height;  // 64-bit: corners far apart cannot overflow
    // Radius truncated to whole pixels: the side of the square each corner arc is scanned in.
    int32_t n;
};

RoundedBox sortBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float r) {
    RoundedBox box;
    box.left = x1 < x2 ? x1 : x2;
    box.right = x1 < x2 ? x2 : x1;
    box.top = y1 < y2 ? y1 : y2;
    box.bottom = y1 < y2 ? y2 : y1;
    // Both corners belong to the box, so 3 to 7 is 5 wide.
    box.width = static_cast<int64_t>(box.right) - box.left + 1;
    box.height = static_cast<int64_t>(box.bottom) - box.top + 1;
    // A negative or not-a-number radius fails the comparison and gives square corners.
    box.n = truncateToInt(r > 0 ? r : 0);
    return box;
}

// The four corner arcs. A pixel at distance D from the arc's centre is drawn when
// innerLimit < D < r + 0.5 with the outer fade beyond r; with a border (frame) it also fades
// to nothing half a pixel inside the inner radius r - border.
void roundedCorners(Surface& surface, const RoundedBox& box, float r, bool frame, float border,
                    Color c) {
    uint32_t alpha = colorAlpha(c);
    int32_t n = box.n;
    float inner = r - border;
    for (int32_t i = 0; i < n && beforeMiddle(i, box.height); ++i) {
        float rise = r - static_cast<float>(i) - 1;
        // Skips columns that lie clearly outside the arc. For r = 10, i = 0 the half chord is
        // 4.36, so the scan starts at column 5; the distance test below makes the real decision.
        // Near the arc's centre row the result can be -1, hence the clamp.
        int32_t k0 = n - truncateToInt(drawSquareRoot(r * r - rise * rise)) - 1;
        if (k0 < 0) k0 = 0;
        for (int32_t k = k0; k < n && beforeMiddle(k, box.width); ++k) {
            float di = static_cast<float>(i) - r;
            float dk = static_cast<float>(k) - r;
            float d = drawSquareRoot(di * di + dk * dk);
            if (!(d < r + 0.5f)) continue;
            if (frame && !(d > inner - 0.5f)) continue;
            // For r = 10 a pixel at distance 10.2 gets the factor 0.3.
            uint32_t a = d <= r ? alpha : scaledAlpha(alpha, r + 0.5f - d);
            // With r = 10 and border 3 the inner radius is 7, so a pixel at distance 6.8 gets 1 -
            // 0.7 = 0.3.
            if (frame && d < inner + 0.5f) a = scaledAlpha(alpha, 1 - (inner + 0.5f - d));
            Color pixel = withAlpha(c, a);
            int32_t x = box.left + k, mirrorX = box.right - k;
            int32_t y = box.top + i, mirrorY = box.bottom - i;
            surface.plot(x, y, pixel);
            // In a box of odd width the middle column is its own mirror and must not be plotted
            // again; the same holds for the middle row below.
            if (mirrorX != x) surface.plot(mirrorX, y, pixel);
            if (mirrorY != y) {
                surface.plot(x, mirrorY, pixel);
                if (mirrorX != x) surface.plot(mirrorX, mirrorY, pixel);
            }
        }
    }
}

}  // namespace

void fillCircle(Surface& surface, int32_t centreX, int32_t centreY, int32_t radius, Color c) {
    if (colorAlpha(c) == 0 || surface.empty()) return;
    int64_t left = static_cast<int64_t>(centreX) - radius;
    int64_t right = static_cast<int64_t>(centreX) + radius;
    int64_t top = static_cast<int64_t>(centreY) - radius;
    int64_t bottom = static_cast<int64_t>(centreY) + radius;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > surface.width - 1) right = surface.width - 1;
    if (bottom > surface.height - 1) bottom = surface.height - 1;
    // True for a disc wholly off the surface and also for a negative radius, whose left side lies
    // beyond its right.
    if (left > right || top > bottom) return;
    int64_t boxArea = (right - left + 1) * (bottom - top + 1);
    double discArea = 3.14159265358979 * static_cast<double>(radius) * radius;
    // Scanning the box pays when clipping has left less of it than the disc's area. For radius 10
    // the whole box has 441 pixels against 314, so symmetry is used; centred on the left border,
    // 231 remain and the box is scanned.
    if (static_cast<double>(boxArea) < static_cast<double>(static_cast<int64_t>(discArea))) {
        circleByPixels(surface, centreX, centreY, radius, c, static_cast<int32_t>(left),
                       static_cast<int32_t>(top), static_cast<int32_t>(right),
                       static_cast<int32_t>(bottom));
    } else {
        circleBySymmetry(surface, centreX, centreY, radius, c);
    }
}

void fillRoundedRect(Surface& surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float radius,
                     Color c) {
    if (colorAlpha(c) == 0 || surface.empty()) return;
    RoundedBox box = sortBox(x1, y1, x2, y2, radius);
    int32_t n = box.n;
    roundedCorners(surface, box, radius, false, 0, c);
    if (n > 0 && 2 * static_cast<int64_t>(n) < box.width) {
        // The bands between the corners cover the corner rows; when the corners reach the
        // middle row they meet there without overlapping.
        int64_t half = (box.height + 1) / 2;
        int32_t rows = n < half ? n : static_cast<int32_t>(half);
        int32_t bottomFirst = box.bottom - rows + 1;
        // With height 5 and n = 4, rows is 3 and the lower band would start at row 2, which the
        // upper band already holds, so it is moved to row 3.
        if (bottomFirst < box.top + rows) bottomFirst = box.top + rows;
        fillRect(surface, box.left + n, box.top, box.right - n, box.top + rows - 1, c);
        if (bottomFirst <= box.bottom) {
            fillRect(surface, box.left + n, bottomFirst, box.right - n, box.bottom, c);
        }
    }
    // The full-width rows between the corners; with n = 0 this fills the whole box.
    if (2 * static_cast<int64_t>(n) < box.height) {
        fillRect(surface, box.left, box.top + n, box.right, box.bottom - n, c);
    }
}

void frameRoundedRect(Surface& surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      float radius, float border, Color c) {
    if (colorAlpha(c) == 0 || surface.empty()) return;
    RoundedBox box = sortBox(x1, y1, x2, y2, radius);
    int32_t n = box.n;
    int32_t t = truncateToInt(border);
    // A border below one pixel, or not a number, still gets straight sides one pixel thick.
    if (t < 1) t = 1;
    if (n == 0) {
        frameRect(surface, box.left, box.top, box.right, box.bottom, t, c);
        return;
    }
    roundedCorners(surface, box, radius, true, border, c);
    if (2 * static_cast<int64_t>(n) < box.width) {
        // The top and bottom strips stay within the n corner rows, because the side strips begin
        // right after them.
        int32_t u = border < static_cast<float>(n) ? t : n;
        fillRect(surface, box.left + n, box.top, box.right - n, box.top + u - 1, c);
        fillRect(surface, box.left + n, box.bottom - u + 1, box.right - n, box.bottom, c);
    }
    if (2 * static_cast<int64_t>(n) < box.height) {
        fillRect(surface, box.left, box.top + n, box.left + t - 1, box.bottom - n, c);
        fillRect(surface, box.right - t + 1, box.top + n, box.right, box.bottom - n, c);
    }
}
