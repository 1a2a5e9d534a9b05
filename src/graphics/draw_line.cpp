// The anti-aliased line: the one-pixel-wide rectangle between the two end points' pixel
// centres, each touched pixel plotted with the colour's alpha times the part of its unit
// square that the rectangle covers. The coverage is the exact area of the rectangle clipped
// to the pixel, so corners and both long edges are handled by one rule.

#include <utility>

#include "graphics/draw.h"
#include "graphics/draw_math.h"

namespace {

// A convex polygon in the line's working plane: u along the major axis, v along the minor.
struct Polygon {
    double u[12];
    double v[12];
    int count = 0;
};

// Keeps the part of the polygon where sign * (coordinate - limit) >= 0 on axis u (alongU) or
// v. Sutherland-Hodgman against one axis-parallel half-plane.
Polygon clipHalf(const Polygon& in, bool alongU, double limit, double sign) {
    Polygon out;
    for (int i = 0; i < in.count; ++i) {
        int j = i + 1 == in.count ? 0 : i + 1;
        double ci = sign * ((alongU ? in.u[i] : in.v[i]) - limit);
        double cj = sign * ((alongU ? in.u[j] : in.v[j]) - limit);
        if (ci >= 0) {
            out.u[out.count] = in.u[i];
            out.v[out.count] = in.v[i];
            ++out.count;
        }
        if ((ci >= 0) != (cj >= 0)) {
            double t = ci / (ci - cj);
            out.u[out.count] = in.u[i] + t * (in.u[j] - in.u[i]);
            out.v[out.count] = in.v[i] + t * (in.v[j] - in.v[i]);
            ++out.count;
        }
    }
    return out;
}

double area(const Polygon& p) {
    double twice = 0;
    for (int i = 0; i < p.count; ++i) {
        int j = i + 1 == p.count ? 0 : i + 1;
        twice += p.u[i] * p.v[j] - p.u[j] * p.v[i];
    }
    return twice < 0 ? -twice / 2 : twice / 2;
}

int32_t floorToInt(double v) {
    int32_t i = truncateToInt(v);
    return static_cast<double>(i) > v ? i - 1 : i;
}

// The secondary coordinate where the segment from upper to lower reaches primary = limit:
// upper + t x (lower - upper), truncated. 64-bit so that distant end points cannot overflow.
int64_t crossingAt(int64_t upperPrimary, int64_t upperSecondary, int64_t lowerPrimary,
                   int64_t lowerSecondary, int64_t limit) {
    double t = static_cast<double>(limit - upperPrimary) /
               static_cast<double>(lowerPrimary - upperPrimary);
    return static_cast<int64_t>(static_cast<double>(upperSecondary) +
                                t * static_cast<double>(lowerSecondary - upperSecondary));
}

// Cuts the segment to low <= primary <= high; false when nothing of it is left.
bool clipAxis(int64_t& aPrimary, int64_t& aSecondary, int64_t& bPrimary, int64_t& bSecondary,
              int64_t low, int64_t high) {
    if (aPrimary > bPrimary) {
        std::swap(aPrimary, bPrimary);
        std::swap(aSecondary, bSecondary);
    }
    if (bPrimary < low) return false;
    if (aPrimary < low) {
        aSecondary = crossingAt(aPrimary, aSecondary, bPrimary, bSecondary, low);
        aPrimary = low;
    }
    if (aPrimary > high) return false;
    if (bPrimary > high) {
        bSecondary = crossingAt(aPrimary, aSecondary, bPrimary, bSecondary, high);
        bPrimary = high;
    }
    return true;
}

}  // namespace

void drawLine(Surface& surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Color c) {
    uint32_t alpha = colorAlpha(c);
    if (alpha == 0 || surface.empty()) return;
    // Clip against a band one pixel wider than the surface on each side.
    int64_t ax = x1, ay = y1, bx = x2, by = y2;
    if (!clipAxis(ay, ax, by, bx, -1, static_cast<int64_t>(surface.height) + 1)) return;
    if (!clipAxis(ax, ay, bx, by, -1, static_cast<int64_t>(surface.width) + 1)) return;
    if (ax == bx && ay == by) {
        surface.plot(static_cast<int32_t>(ax), static_cast<int32_t>(ay), c);
        return;
    }
    // Axis-aligned lines are exact rows or columns; fillRect cuts them at the surface.
    if (ax == bx || ay == by) {
        fillRect(surface, static_cast<int32_t>(ax), static_cast<int32_t>(ay),
                 static_cast<int32_t>(bx), static_cast<int32_t>(by), c);
        return;
    }
    // Work with u along the major axis so that every column holds at most four pixels.
    bool steep = (by > ay ? by - ay : ay - by) > (bx > ax ? bx - ax : ax - bx);
    double u1 = static_cast<double>(steep ? ay : ax) + 0.5;
    double v1 = static_cast<double>(steep ? ax : ay) + 0.5;
    double u2 = static_cast<double>(steep ? by : bx) + 0.5;
    double v2 = static_cast<double>(steep ? bx : by) + 0.5;
    double du = u2 - u1;
    double dv = v2 - v1;
    double length = drawSquareRoot(static_cast<float>(du * du + dv * dv));
    double nu = -dv / length * 0.5;
    double nv = du / length * 0.5;
    Polygon band;
    band.count = 4;
    band.u[0] = u1 + nu, band.v[0] = v1 + nv;
    band.u[1] = u2 + nu, band.v[1] = v2 + nv;
    band.u[2] = u2 - nu, band.v[2] = v2 - nv;
    band.u[3] = u1 - nu, band.v[3] = v1 - nv;
    double lowU = band.u[0], highU = band.u[0];
    for (int i = 1; i < 4; ++i) {
        if (band.u[i] < lowU) lowU = band.u[i];
        if (band.u[i] > highU) highU = band.u[i];
    }
    // Only the columns and rows inside the clip rectangle can show.
    int32_t clipLowU = steep ? surface.clipTop : surface.clipLeft;
    int32_t clipHighU = steep ? surface.clipBottom : surface.clipRight;
    int32_t clipLowV = steep ? surface.clipLeft : surface.clipTop;
    int32_t clipHighV = steep ? surface.clipRight : surface.clipBottom;
    int32_t firstColumn = floorToInt(lowU);
    int32_t lastColumn = floorToInt(highU);
    if (firstColumn < clipLowU) firstColumn = clipLowU;
    if (lastColumn > clipHighU) lastColumn = clipHighU;
    for (int32_t column = firstColumn; column <= lastColumn; ++column) {
        Polygon strip = clipHalf(band, true, column, 1);
        strip = clipHalf(strip, true, column + 1, -1);
        if (strip.count < 3) continue;
        double lowV = strip.v[0], highV = strip.v[0];
        for (int i = 1; i < strip.count; ++i) {
            if (strip.v[i] < lowV) lowV = strip.v[i];
            if (strip.v[i] > highV) highV = strip.v[i];
        }
        int32_t firstRow = floorToInt(lowV);
        int32_t lastRow = floorToInt(highV);
        if (firstRow < clipLowV) firstRow = clipLowV;
        if (lastRow > clipHighV) lastRow = clipHighV;
        for (int32_t row = firstRow; row <= lastRow; ++row) {
            Polygon cell = clipHalf(strip, false, row, 1);
            cell = clipHalf(cell, false, row + 1, -1);
            if (cell.count < 3) continue;
            // A tiny lift keeps fully covered pixels at the full alpha despite rounding.
            uint32_t a = scaledAlpha(alpha, static_cast<float>(area(cell) + 1e-6));
            if (a == 0) continue;
            if (steep) {
                surface.plot(row, column, withAlpha(c, a));
            } else {
                surface.plot(column, row, withAlpha(c, a));
            }
        }
    }
}
