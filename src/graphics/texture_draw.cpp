// Texture drawing: plain, masked, resampled and rotated. Each loop visits only the part of the
// destination that lies inside the clip rectangle, which is where plot would draw anyway.

#include "graphics/texture_draw.h"

#include "graphics/text_align.h"
#include "runtime/math_functions.h"

namespace {
// int(factor * 1000), kept within what the integer products below can hold.
int64_t factorThousandths(float factor) {
    float scaled = factor * 1000.0f;
    // Written as a negated comparison because every comparison with NaN is false; a plain scaled
    // <= 0 would let NaN reach the cast.
    if (!(scaled > 0.0f)) return 0;  // negative or NaN
    // Caps huge and infinite factors before the cast, which would be undefined for them. The cap
    // times a channel of 255 still fits easily in 64 bits.
    if (scaled >= 2147483647.0f) return 2147483647;
    return static_cast<int64_t>(scaled);
}

uint32_t transformChannel(uint32_t channel, int64_t thousandths) {
    // Factor 0.5 is 500 thousandths, so channel 201 becomes 100; factor 1.5 turns 200 into 300,
    // which is cut to 255.
    int64_t v = thousandths * channel / 1000;
    return v > 255 ? 255 : static_cast<uint32_t>(v);
}

// The columns (or rows) of a texture of the given extent placed at origin that fall inside
// first ... last of the destination.
void visibleRange(int32_t origin, int32_t extent, int32_t first, int32_t last, int32_t& from,
                  int32_t& to) {
    // Converts destination bounds to texture indices. A texture of extent 10 at origin -3, with
    // destination 0 ... 99, gives 3 ... 102, cut to 3 ... 9.
    int64_t a = static_cast<int64_t>(first) - origin;
    int64_t b = static_cast<int64_t>(last) - origin;
    if (a < 0) a = 0;
    if (b > extent - 1) b = extent - 1;
    from = static_cast<int32_t>(a);
    to = static_cast<int32_t>(b);  // empty when to < from
}
}  // namespace

Color transformColor(Color c, const ColorTransform& t) {
    return makeColor(transformChannel(colorRed(c), factorThousandths(t.red)),
                     transformChannel(colorGreen(c), factorThousandths(t.green)),
                     transformChannel(colorBlue(c), factorThousandths(t.blue)),
                     transformChannel(colorAlpha(c), factorThousandths(t.alpha)));
}

void drawTexture(Surface& surface, const Surface& texture, int32_t x, int32_t y, int32_t alignment,
                 const ColorTransform* transform) {
    if (surface.empty() || texture.empty()) return;
    // From here x and y, local copies, are the texture's top-left corner, so texel (u, v) lands on
    // (x + u, y + v).
    alignBox(alignment, TextSize{texture.width, texture.height}, x, y);
    int32_t u0, u1, v0, v1;
    visibleRange(x, texture.width, surface.clipLeft, surface.clipRight, u0, u1);
    visibleRange(y, texture.height, surface.clipTop, surface.clipBottom, v0, v1);
    for (int32_t v = v0; v <= v1; ++v) {
        const uint32_t* row = texture.row(v);
        for (int32_t u = u0; u <= u1; ++u) {
            // The transform is applied before plot, so its alpha factor changes how strongly the
            // texel blends.
            Color c = transform ? transformColor(row[u], *transform) : row[u];
            surface.plot(x + u, y + v, c);
        }
    }
}

void drawMasked(Surface& surface, const Surface& mask, const Surface& texture, int32_t x, int32_t y,
                int32_t alignment) {
    if (surface.empty() || mask.empty() || texture.empty()) return;
    alignBox(alignment, TextSize{mask.width, mask.height}, x, y);
    // Mask and texture share their top-left corner, and only texels present in both are drawn;
    // this also keeps both row reads in bounds.
    int32_t width = mask.width < texture.width ? mask.width : texture.width;
    int32_t height = mask.height < texture.height ? mask.height : texture.height;
    int32_t u0, u1, v0, v1;
    visibleRange(x, width, surface.clipLeft, surface.clipRight, u0, u1);
    visibleRange(y, height, surface.clipTop, surface.clipBottom, v0, v1);
    for (int32_t v = v0; v <= v1; ++v) {
        const uint32_t* row = texture.row(v);
        const uint32_t* maskRow = mask.row(v);
        for (int32_t u = u0; u <= u1; ++u) {
            // The mask contributes only its alpha, never its colour: mask alpha 128 and texel
            // alpha 200 give 25600 / 255 = 100.
            uint32_t alpha = colorAlpha(maskRow[u]) * colorAlpha(row[u]) / 255;
            surface.plot(x + u, y + v, withAlpha(row[u], alpha));
        }
    }
}

bool resampleTexture(MemoryPool* pool, const Surface& source, int32_t width, int32_t height,
                     Surface& result) {
    if (source.empty()) return false;
    Surface s;
    if (!s.create(pool, width, height)) return false;
    const double sw = source.width, sh = source.height;
    for (int32_t i = 0; i < height; ++i) {
        // Rows y0 to y1 of the source lie under result row i. Shrinking 3 rows to 2, row 0 covers
        // 0 to 1.5: all of source row 0 and half of row 1, weighted 2/3 and 1/3.
        const double y0 = i * sh / height, y1 = (i + 1) * sh / height;
        for (int32_t j = 0; j < width; ++j) {
            const double x0 = j * sw / width, x1 = (j + 1) * sw / width;
            const double area = (x1 - x0) * (y1 - y0);
            double sum[4] = {0, 0, 0, 0};
            // Starts at the texel containing y0 and stops before y1. The test against
            // source.height guards the last row, where rounding could push y1 slightly past the
            // end.
            for (int32_t sy = static_cast<int32_t>(y0); sy < y1 && sy < source.height; ++sy) {
                // Cuts the texel to the part inside the footprint. When enlarging, a footprint
                // lying within one texel gives it weight 1, so texels become blocks and are not
                // interpolated.
                double top = sy > y0 ? sy : y0;
                double bottom = sy + 1 < y1 ? sy + 1 : y1;
                const uint32_t* row = source.row(sy);
                for (int32_t sx = static_cast<int32_t>(x0); sx < x1 && sx < source.width; ++sx) {
                    double left = sx > x0 ? sx : x0;
                    double right = sx + 1 < x1 ? sx + 1 : x1;
                    double weight = (right - left) * (bottom - top) / area;
                    Color c = row[sx];
                    sum[0] += colorRed(c) * weight;
                    sum[1] += colorGreen(c) * weight;
                    sum[2] += colorBlue(c) * weight;
                    sum[3] += colorAlpha(c) * weight;
                }
            }
            uint32_t channel[4];
            for (int32_t k = 0; k < 4; ++k) {
                // The weights add up to 1 only within rounding error, so a sum slightly above 255
                // is cut before makeColor would mask it to a wrong byte.
                double v = sum[k] < 255 ? sum[k] : 255;
                // Alpha is rounded to nearest so that an opaque source stays opaque: a sum of
                // 254.9999 gives 255. Colour channels are truncated.
                channel[k] = static_cast<uint32_t>(k == 3 ? v + 0.5 : v);
            }
            // Stored directly instead of through plot, since blending would multiply the averaged
            // colours by their alpha.
            s.row(i)[j] = makeColor(channel[0], channel[1], channel[2], channel[3]);
        }
    }
    result = s;
    return true;
}

// Works backwards: for each destination pixel in the clipped box it undoes the turn and the scale
// to find the texel. Going forwards from texels would leave gaps when enlarging.
void drawRotated(Surface& surface, const Surface& texture, int32_t centreX, int32_t centreY,
                 const ColorTransform* transform, float scale, float angle) {
    if (surface.empty() || texture.empty() || !(scale > 0.0f)) return;
    const float boxWidthF = static_cast<float>(texture.width) * scale;
    const float boxHeightF = static_cast<float>(texture.height) * scale;
    // Keeps both box sides below 2^30 so that the casts to int32_t are defined; the negated form
    // also refuses NaN.
    if (!(boxWidthF < 1073741824.0f) || !(boxHeightF < 1073741824.0f)) return;
    const int32_t boxWidth = static_cast<int32_t>(boxWidthF);
    const int32_t boxHeight = static_cast<int32_t>(boxHeightF);
    const int64_t left = static_cast<int64_t>(centreX) - boxWidth / 2;
    const int64_t top = static_cast<int64_t>(centreY) - boxHeight / 2;
    // Leaves before the trigonometry when the box misses the surface entirely.
    if (left + boxWidth <= 0 || left >= surface.width || top + boxHeight <= 0 ||
        top >= surface.height) {
        return;
    }
    // The angle is negated because the loop maps from the screen back to the texture, the inverse
    // of the drawn turn.
    const float c = degreeCosine(-angle);
    const float n = degreeSine(-angle);
    const int32_t halfWidth = texture.width / 2, halfHeight = texture.height / 2;
    const float middleX = static_cast<float>(boxWidth) * 0.5f;
    const float middleY = static_cast<float>(boxHeight) * 0.5f;
    // Box rows and columns that fall inside the clip rectangle. The loops stay within these, so
    // the casts in the plot call below cannot lose bits.
    int64_t i0 = surface.clipTop - top, i1 = surface.clipBottom - top;
    int64_t j0 = surface.clipLeft - left, j1 = surface.clipRight - left;
    if (i0 < 0) i0 = 0;
    if (j0 < 0) j0 = 0;
    if (i1 > boxHeight - 1) i1 = boxHeight - 1;
    if (j1 > boxWidth - 1) j1 = boxWidth - 1;
    for (int64_t i = i0; i <= i1; ++i) {
        const float dy = static_cast<float>(i) - middleY;
        for (int64_t j = j0; j <= j1; ++j) {
            const float dx = static_cast<float>(j) - middleX;
            // Offsets from the box's middle are turned back, divided by scale and moved to the
            // texture's middle. With c = 1, n = 0, scale 2 and a texture 10 wide, the box is 20
            // wide: j = 0 gives -10 / 2 + 5 = 0 and j = 19 gives 9.5, texel 9.
            const int32_t u = static_cast<int32_t>((c * dx - n * dy) / scale + halfWidth);
            const int32_t v = static_cast<int32_t>((c * dy + n * dx) / scale + halfHeight);
            // Parts of the box that the turned texture does not cover map outside it and are left
            // undrawn; pixel() needs this test, as it checks nothing itself.
            if (u < 0 || u >= texture.width || v < 0 || v >= texture.height) continue;
            Color texel = texture.pixel(u, v);
            if (transform) texel = transformColor(texel, *transform);
            surface.plot(static_cast<int32_t>(left + j), static_cast<int32_t>(top + i), texel);
        }
    }
}
