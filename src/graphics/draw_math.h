#pragma once
// Numeric helpers shared by the drawing primitives: the square root that the coverage
// formulas are tuned with, a float-to-integer truncation that cannot overflow, and plotting a
// colour with its alpha scaled by a coverage value.

#include <bit>
#include <cstdint>

#include "graphics/surface.h"

// Square root by the inverse square root: bit-level estimate, six Newton steps, times v.
// Negative and not-a-number input gives 0.
inline float drawSquareRoot(float v) {
    if (!(v > 0)) return 0;
    float y = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(v) >> 1));
    for (int step = 0; step < 6; ++step) y = y * (1.5f - 0.5f * v * y * y);
    return y * v;
}

// Truncation toward zero, held inside +-2^30 so that sums of the result stay in range;
// not-a-number gives 0.
inline int32_t truncateToInt(double v) {
    if (!(v == v)) return 0;
    if (v > 1073741824.0) return 1073741824;
    if (v < -1073741824.0) return -1073741824;
    return static_cast<int32_t>(v);
}

// The alpha int(alpha x factor), held in 0 ... 255.
inline uint32_t scaledAlpha(uint32_t alpha, float factor) {
    int32_t a = truncateToInt(static_cast<double>(factor * static_cast<float>(alpha)));
    if (a < 0) return 0;
    return a > 255 ? 255u : static_cast<uint32_t>(a);
}
