// Drawing primitives: pixel-exact pictures worked out from the drawing rules, plus the
// properties that hold for every shape (alpha 0, single coverage, clipping).

#include "graphics/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr Color white = 0xFFFFFFFF;

struct DrawTest : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 20);
    MemoryPool pool;
    Surface surface;

    void SetUp() override {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        ASSERT_TRUE(surface.create(&pool, 20, 20));
    }
    uint32_t alphaAt(int32_t x, int32_t y) const { return surface.pixel(x, y) >> 24; }
    int touched() const {
        int n = 0;
        for (int32_t y = 0; y < surface.height; ++y) {
            for (int32_t x = 0; x < surface.width; ++x) n += surface.pixel(x, y) != 0;
        }
        return n;
    }
    uint32_t maxAlpha() const {
        uint32_t m = 0;
        for (int32_t y = 0; y < surface.height; ++y) {
            for (int32_t x = 0; x < surface.width; ++x) m = std::max(m, alphaAt(x, y));
        }
        return m;
    }
    // The alpha picture of a region: rows of space-separated alphas.
    std::string picture(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
        std::string out;
        for (int32_t y = top; y <= bottom; ++y) {
            for (int32_t x = left; x <= right; ++x) {
                out += std::to_string(alphaAt(x, y)) + (x < right ? " " : "\n");
            }
        }
        return out;
    }
};

// Every primitive, as a call on a surface with a colour.
const std::vector<std::pair<const char*, std::function<void(Surface&, Color)>>> primitives = {
    {"fill rect", [](Surface& s, Color c) { fillRect(s, 2, 2, 12, 9, c); }},
    {"frame rect", [](Surface& s, Color c) { frameRect(s, 1, 1, 15, 15, 2, c); }},
    {"line", [](Surface& s, Color c) { drawLine(s, 1, 2, 17, 11, c); }},
    {"steep line", [](Surface& s, Color c) { drawLine(s, 3, 1, 8, 18, c); }},
    {"axis line", [](Surface& s, Color c) { drawLine(s, 0, 4, 19, 4, c); }},
    {"circle", [](Surface& s, Color c) { fillCircle(s, 10, 10, 6, c); }},
    {"corner circle", [](Surface& s, Color c) { fillCircle(s, 0, 0, 9, c); }},
    {"rounded rect", [](Surface& s, Color c) { fillRoundedRect(s, 1, 1, 18, 12, 4.5f, c); }},
    {"tall radius", [](Surface& s, Color c) { fillRoundedRect(s, 1, 1, 18, 6, 5.0f, c); }},
    {"rounded frame",
     [](Surface& s, Color c) { frameRoundedRect(s, 1, 1, 18, 13, 5.0f, 1.0f, c); }},
    {"thick frame", [](Surface& s, Color c) { frameRoundedRect(s, 0, 0, 19, 19, 6, 2.5f, c); }},
    {"triangle",
     [](Surface& s, Color c) {
         fillTriangle(s, {2.2f, 1.5f}, {17.5f, 9}, {6, 18.7f}, c);
     }},
};

TEST_F(DrawTest, AlphaZeroDrawsNothing) {
    for (auto& [name, draw] : primitives) {
        draw(surface, 0x00FFFFFF);
        EXPECT_EQ(touched(), 0) << name;
    }
}

// With a translucent colour on a transparent surface a pixel blended twice would show a
// higher alpha than the colour's own: every shape covers each pixel once.
TEST_F(DrawTest, TranslucentShapesBlendEachPixelOnce) {
    for (auto& [name, draw] : primitives) {
        surface.fillRaw(0, 0, 19, 19, 0);
        draw(surface, 0x80FFFFFF);
        EXPECT_GT(touched(), 0) << name;
        EXPECT_LE(maxAlpha(), 0x80u) << name;
    }
}

TEST_F(DrawTest, ShapesStayInsideTheClipRectangle) {
    for (auto& [name, draw] : primitives) {
        surface.setClip(0, 0, 19, 19);
        surface.fillRaw(0, 0, 19, 19, 0);
        surface.setClip(5, 4, 12, 9);
        draw(surface, white);
        for (int32_t y = 0; y < 20; ++y) {
            for (int32_t x = 0; x < 20; ++x) {
                if (x >= 5 && x <= 12 && y >= 4 && y <= 9) continue;
                ASSERT_EQ(surface.pixel(x, y), 0u) << name << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(DrawTest, FillRectOpaqueStoresTranslucentBlends) {
    surface.fillRaw(0, 0, 19, 19, 0xFF000000);
    fillRect(surface, 6, 4, 2, 1, 0xFF0000FF);  // corners in either order
    EXPECT_EQ(touched(), 20 * 20);
    EXPECT_EQ(surface.pixel(2, 1), 0xFF0000FFu);
    EXPECT_EQ(surface.pixel(6, 4), 0xFF0000FFu);
    EXPECT_EQ(surface.pixel(7, 4), 0xFF000000u);
    fillRect(surface, 0, 0, 0, 0, 0x80FF0000);
    EXPECT_EQ(surface.pixel(0, 0), 0xFF800000u);
    fillRect(surface, -100, -100, 100, 100, white);
    EXPECT_EQ(surface.pixel(19, 19), white);
}

TEST_F(DrawTest, FrameRectBands) {
    frameRect(surface, 0, 0, 9, 9, 0, white);
    EXPECT_EQ(touched(), 0);
    frameRect(surface, 0, 0, 9, 9, 1, 0x80FFFFFF);
    EXPECT_EQ(touched(), 36);
    EXPECT_EQ(maxAlpha(), 0x80u);
    EXPECT_EQ(alphaAt(1, 1), 0u);
    surface.fillRaw(0, 0, 19, 19, 0);
    frameRect(surface, 2, 3, 11, 10, 3, white);
    EXPECT_EQ(touched(), 10 * 8 - 4 * 2);
    EXPECT_EQ(alphaAt(4, 5), 255u);
    EXPECT_EQ(alphaAt(5, 6), 0u);
}

TEST_F(DrawTest, AxisAlignedAndPointLines) {
    drawLine(surface, 5, 5, 5, 5, white);
    EXPECT_EQ(touched(), 1);
    EXPECT_EQ(surface.pixel(5, 5), white);

    surface.fillRaw(0, 0, 19, 19, 0);
    drawLine(surface, 9, 7, 2, 7, white);
    EXPECT_EQ(touched(), 8);
    for (int32_t x = 2; x <= 9; ++x) EXPECT_EQ(surface.pixel(x, 7), white);

    surface.fillRaw(0, 0, 19, 19, 0);
    drawLine(surface, 3, -50, 3, 50, white);
    EXPECT_EQ(touched(), 20);
    for (int32_t y = 0; y < 20; ++y) EXPECT_EQ(surface.pixel(3, y), white);

    // Lines that lie just beyond the surface, inside the one-pixel band, draw nothing.
    surface.fillRaw(0, 0, 19, 19, 0);
    drawLine(surface, 3, 20, 3, 25, white);
    drawLine(surface, 20, 3, 30, 3, white);
    drawLine(surface, -1, 3, -1, 9, white);
    drawLine(surface, 20, 5, 21, 15, white);
    drawLine(surface, -1, 25, 25, 30, white);
    drawLine(surface, -1000, -1000, -999, 5000, white);
    EXPECT_EQ(touched(), 0);
}

TEST_F(DrawTest, SlantedLineCoverage) {
    drawLine(surface, 0, 0, 10, 10, white);
    // The one-pixel band crosses every inner column over a height of sqrt(2).
    for (int32_t x = 2; x <= 8; ++x) {
        uint32_t sum = 0;
        for (int32_t y = 0; y < 20; ++y) sum += alphaAt(x, y);
        EXPECT_NEAR(sum, 255 * std::sqrt(2.0), 4) << "column " << x;
        // The pixel on the diagonal loses two corner triangles beyond half a pixel.
        EXPECT_EQ(alphaAt(x, x), 233u);
    }
    EXPECT_EQ(alphaAt(12, 12), 0u);
    // Total coverage is the band's area: length times one pixel.
    surface.fillRaw(0, 0, 19, 19, 0);
    drawLine(surface, 2, 3, 17, 8, white);
    uint32_t total = 0;
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 20; ++x) total += alphaAt(x, y);
    }
    EXPECT_NEAR(total, 255 * std::sqrt(15.0 * 15 + 5 * 5), 255 * 0.1);
}

TEST_F(DrawTest, LinesAreSymmetric) {
    Surface other;
    ASSERT_TRUE(other.create(&pool, 20, 20));
    const int32_t lines[][4] = {{1, 2, 17, 11}, {3, 1, 8, 18}, {18, 2, 1, 15}, {0, 19, 19, 0}};
    for (auto& l : lines) {
        surface.fillRaw(0, 0, 19, 19, 0);
        other.fillRaw(0, 0, 19, 19, 0);
        drawLine(surface, l[0], l[1], l[2], l[3], white);
        drawLine(other, l[2], l[3], l[0], l[1], white);  // reversed
        for (int32_t y = 0; y < 20; ++y) {
            for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(surface.pixel(x, y), other.pixel(x, y));
        }
        other.fillRaw(0, 0, 19, 19, 0);
        drawLine(other, l[1], l[0], l[3], l[2], white);  // mirrored about the diagonal
        for (int32_t y = 0; y < 20; ++y) {
            for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(surface.pixel(x, y), other.pixel(y, x));
        }
    }
}

TEST_F(DrawTest, CircleRadiusZeroAndOne) {
    fillCircle(surface, 10, 10, 0, white);
    EXPECT_EQ(touched(), 0);
    fillCircle(surface, 10, 10, 1, white);
    // Centre full, the axis tips at half alpha, the diagonal tips at int(2 g^2 A).
    EXPECT_EQ(picture(9, 9, 11, 11), "21 127 21\n127 255 127\n21 127 21\n");
}

TEST_F(DrawTest, CircleSymmetricMethod) {
    // 7 x 7 box (49) is not smaller than int(pi 9) = 28: the eight-way scan.
    fillCircle(surface, 10, 10, 3, white);
    EXPECT_EQ(picture(7, 7, 13, 13),
              "0 0 70 127 70 0 0\n"
              "0 181 255 255 255 181 0\n"
              "70 255 255 255 255 255 70\n"
              "127 255 255 255 255 255 127\n"
              "70 255 255 255 255 255 70\n"
              "0 181 255 255 255 181 0\n"
              "0 0 70 127 70 0 0\n");
    EXPECT_EQ(touched(), 7 * 7 - 12);
}

TEST_F(DrawTest, CirclePerPixelMethodOnTheCorner) {
    // Clamped box 6 x 6 = 36 < int(pi 25) = 78: every pixel by its distance.
    fillCircle(surface, 0, 0, 5, white);
    EXPECT_EQ(alphaAt(0, 0), 255u);
    EXPECT_EQ(alphaAt(3, 0), 255u);  // r - d = 2, beyond the fade
    EXPECT_EQ(alphaAt(4, 0), 180u);  // int(255 x 1 / 1.414)
    EXPECT_EQ(alphaAt(3, 3), 136u);  // d = 4.243
    EXPECT_EQ(alphaAt(2, 4), 95u);   // d = 4.472
    EXPECT_EQ(alphaAt(5, 0), 0u);    // d = r is outside
    EXPECT_EQ(alphaAt(4, 3), 0u);
    EXPECT_EQ(alphaAt(6, 0), 0u);
}

TEST_F(DrawTest, CircleFarOutsideDrawsNothing) {
    const int32_t centres[][3] = {
        {-30, 10, 5}, {10, 60, 20}, {INT32_MAX, INT32_MIN, 1000}, {-8, -8, 5}};
    for (auto& c : centres) fillCircle(surface, c[0], c[1], c[2], white);
    EXPECT_EQ(touched(), 0);
}

TEST_F(DrawTest, RoundedRect) {
    fillRoundedRect(surface, 9, 5, 0, 0, 2.0f, white);
    EXPECT_EQ(picture(0, 0, 9, 5),
              "0 67 255 255 255 255 255 255 67 0\n"
              "67 255 255 255 255 255 255 255 255 67\n"
              "255 255 255 255 255 255 255 255 255 255\n"
              "255 255 255 255 255 255 255 255 255 255\n"
              "67 255 255 255 255 255 255 255 255 67\n"
              "0 67 255 255 255 255 255 255 67 0\n");
    // Radius 0 is the plain rectangle.
    Surface plain;
    ASSERT_TRUE(plain.create(&pool, 20, 20));
    surface.fillRaw(0, 0, 19, 19, 0);
    fillRoundedRect(surface, 3, 4, 15, 11, 0, 0x90FFFFFF);
    fillRect(plain, 3, 4, 15, 11, 0x90FFFFFF);
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(surface.pixel(x, y), plain.pixel(x, y));
    }
}

TEST_F(DrawTest, RoundedFrame) {
    // Radius 0 is the plain frame.
    Surface plain;
    ASSERT_TRUE(plain.create(&pool, 20, 20));
    frameRoundedRect(surface, 3, 4, 15, 11, 0, 2, 0x90FFFFFF);
    frameRect(plain, 3, 4, 15, 11, 2, 0x90FFFFFF);
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(surface.pixel(x, y), plain.pixel(x, y));
    }
    // A button outline: radius 3, border 1, on 0..9 x 0..7.
    surface.fillRaw(0, 0, 19, 19, 0);
    frameRoundedRect(surface, 0, 0, 9, 7, 3.0f, 1.0f, white);
    // Row 0 is the top band (columns 3 ... 6) and the arc fading in; the inside stays empty.
    EXPECT_EQ(alphaAt(4, 0), 255u);
    EXPECT_EQ(alphaAt(0, 4), 255u);
    EXPECT_EQ(alphaAt(9, 4), 255u);
    EXPECT_EQ(alphaAt(4, 7), 255u);
    EXPECT_EQ(alphaAt(0, 0), 0u);
    for (int32_t y = 2; y <= 5; ++y) {
        for (int32_t x = 2; x <= 7; ++x) EXPECT_EQ(alphaAt(x, y), 0u) << x << "," << y;
    }
    // Inner fade: the pixel at distance sqrt(5) from the arc's centre, 0.264 inside the
    // inner radius 2 + 0.5, gets int((1 - 0.264) x 255).
    EXPECT_EQ(alphaAt(1, 2), 187u);
}

TEST_F(DrawTest, Triangle) {
    fillTriangle(surface, {1, 1}, {5, 1}, {1, 5}, white);
    EXPECT_EQ(picture(0, 0, 6, 5),
              "0 0 0 0 0 0 0\n"
              "0 255 255 255 255 0 0\n"
              "0 255 255 255 0 0 0\n"
              "0 255 255 0 0 0 0\n"
              "0 255 0 0 0 0 0\n"
              "0 0 0 0 0 0 0\n");
    // A thin sliver still plots one pixel per row.
    surface.fillRaw(0, 0, 19, 19, 0);
    fillTriangle(surface, {10, 2}, {10.1f, 8}, {10, 14}, white);
    for (int32_t y = 2; y < 14; ++y) EXPECT_EQ(alphaAt(10, y), 255u) << y;
    EXPECT_EQ(touched(), 12);
    // Huge and not-a-number coordinates are cut at the clip rectangle without harm.
    fillTriangle(surface, {-1e30f, -1e30f}, {1e30f, 0}, {0, 1e30f}, white);
    fillTriangle(surface, {NAN, 0}, {4, NAN}, {0, 4}, white);
}

}  // namespace
