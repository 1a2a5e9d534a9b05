// Texture loading (BMP, TRAW, PNG, alpha maps) and the four ways of drawing a texture.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/texture.h"
#include "graphics/texture_draw.h"
#include "png_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes traw(int32_t width, int32_t height, const std::vector<Color>& pixels) {
    Bytes b(12 + pixels.size() * 4);
    std::memcpy(b.data(), "TRAW", 4);
    put32(b, 4, static_cast<uint32_t>(width));
    put32(b, 8, static_cast<uint32_t>(height));
    for (size_t i = 0; i < pixels.size(); ++i) put32(b, 12 + i * 4, pixels[i]);
    return b;
}

// A BMP with a 40-byte information header; rows are given bottom-up, already padded.
Bytes bmp(int32_t width, int32_t height, int bits, const Bytes& rows) {
    Bytes b(54 + rows.size(), 0);
    std::copy(rows.begin(), rows.end(), b.begin() + 54);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(54 + rows.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    put32(b, 22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    return b;
}

struct Textures : ::testing::Test {
    Bytes region = Bytes(4 << 20);
    MemoryPool pool;
    Surface texture, target;
    void SetUp() override { pool.create(region.data(), static_cast<uint32_t>(region.size())); }
    void TearDown() override {
        texture.free();
        target.free();
    }
    bool load(const Bytes& data) {
        texture.free();
        return loadTexture(&pool, data.data(), static_cast<int32_t>(data.size()), texture);
    }
    // A texture whose texel (x, y) is opaque with red x and green y.
    void makeGradient(int32_t width, int32_t height) {
        texture.free();
        ASSERT_TRUE(texture.create(&pool, width, height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) texture.row(y)[x] = makeColor(x, y, 7);
    }
    void makeTarget(int32_t width, int32_t height) {
        target.free();
        ASSERT_TRUE(target.create(&pool, width, height));
    }
    int countDrawn() const {
        int n = 0;
        for (int32_t i = 0; i < target.width * target.height; ++i) n += target.pixels[i] != 0;
        return n;
    }
};

TEST_F(Textures, TrawPixelsAreBlendedOntoTransparency) {
    ASSERT_TRUE(load(traw(2, 1, {makeColor(255, 0, 0, 255), makeColor(255, 0, 0, 128)})));
    EXPECT_EQ(texture.width, 2);
    EXPECT_EQ(texture.pixel(0, 0), makeColor(255, 0, 0, 255));
    EXPECT_EQ(texture.pixel(1, 0), makeColor(128, 0, 0, 128));
    Bytes shortData = traw(2, 2, {1, 2, 3});
    EXPECT_FALSE(load(shortData));
    EXPECT_TRUE(texture.empty());
    EXPECT_FALSE(load(traw(-2, -2, {1, 2, 3, 4})));
    EXPECT_FALSE(load(traw(0, 5, {})));
    Bytes huge = traw(0x40000000, 0x40000000, {1});
    EXPECT_FALSE(load(huge));
}

TEST_F(Textures, BmpDepths) {
    // 24 bits, width 3: rows of 9 data bytes and 3 padding bytes, bottom row first.
    Bytes rows24 = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE,
                    10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(load(bmp(3, 2, 24, rows24)));
    EXPECT_EQ(texture.pixel(0, 1), makeColor(3, 2, 1, 255));
    EXPECT_EQ(texture.pixel(2, 1), makeColor(9, 8, 7, 255));
    EXPECT_EQ(texture.pixel(0, 0), makeColor(12, 11, 10, 255));
    Bytes cut = rows24;
    cut.pop_back();
    EXPECT_FALSE(load(bmp(3, 2, 24, cut)));

    // 16 bits, 5-5-5: red in bits 10-14, each channel * 255 / 31 truncated; width 1 pads to 4.
    uint16_t p = (31 << 10) | (1 << 5) | 16;
    ASSERT_TRUE(load(bmp(1, 1, 16, {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), 0, 0})));
    EXPECT_EQ(texture.pixel(0, 0), makeColor(255, 8, 131, 255));

    // 32 bits: blue, green, red, alpha, blended onto transparency.
    ASSERT_TRUE(load(bmp(1, 1, 32, {200, 100, 50, 128})));
    EXPECT_EQ(texture.pixel(0, 0),
              makeColor(50 * 128 / 255, 100 * 128 / 255, 200 * 128 / 255, 128));

    // Another depth: a transparent surface of the right size.
    ASSERT_TRUE(load(bmp(5, 4, 8, Bytes(20, 0xAB))));
    EXPECT_EQ(texture.width, 5);
    EXPECT_EQ(texture.height, 4);
    EXPECT_EQ(texture.pixel(4, 3), 0u);

    EXPECT_FALSE(load(bmp(3, -2, 24, rows24)));  // top-down
    Bytes farOffset = bmp(3, 2, 24, rows24);
    put32(farOffset, 10, 0xFFFFFFF0u);
    EXPECT_FALSE(load(farOffset));
    Bytes wide = bmp(0x7FFFFFFF, 0x7FFFFFFF, 32, rows24);
    EXPECT_FALSE(load(wide));
    EXPECT_FALSE(load(Bytes(53, 'B')));
}

TEST_F(Textures, PngAndRefusals) {
    std::vector<Color> pixels = {0xFF0000FF, 0x80FFFFFF, 0x00000000, 0xFF123456};
    Bytes png = pngw::encodeRgba(2, 2, reinterpret_cast<const uint8_t*>(pixels.data()));
    ASSERT_TRUE(load(png));
    EXPECT_EQ(std::vector<Color>(texture.pixels, texture.pixels + 4), pixels);  // stored as is
    texture.free();
    uint32_t live = pool.liveCount;
    Bytes broken = png;
    broken[broken.size() - 20] ^= 0xFF;  // inside the IDAT: its CRC fails
    EXPECT_FALSE(load(broken));
    EXPECT_TRUE(texture.empty());
    EXPECT_EQ(pool.liveCount, live);
    EXPECT_FALSE(load({'G', 'I', 'F', '8', '9', 'a'}));
    EXPECT_FALSE(loadTexture(&pool, nullptr, 10, texture));
}

TEST_F(Textures, AlphaMaps) {
    Bytes image = traw(3, 1, {0x10FFFFFF, 0x80000000, 0xFF00FF00});
    AlphaMap map;
    ASSERT_TRUE(loadAlphaMap(&pool, image.data(), static_cast<int32_t>(image.size()), map));
    ASSERT_EQ(map.width, 3);
    EXPECT_EQ(map.at(0, 0), 0x10);
    EXPECT_EQ(map.at(1, 0), 0x80);
    EXPECT_EQ(map.at(2, 0), 0xFF);
    map.free();
    Bytes b = bmp(1, 1, 24, {1, 2, 3, 0});
    EXPECT_FALSE(loadAlphaMap(&pool, b.data(), static_cast<int32_t>(b.size()), map));
    Bytes junk = {'T', 'R', 'A', 'W', 9, 0, 0, 0, 9, 0, 0, 0, 1};
    EXPECT_TRUE(loadAlphaMap(&pool, junk.data(), static_cast<int32_t>(junk.size()), map));
    EXPECT_EQ(map.data, nullptr);
    EXPECT_EQ(map.width, 0);
}

TEST(ColorTransform, ScalesAndClampsEachChannel) {
    struct Case {
        ColorTransform t;
        Color in, out;
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, makeColor(10, 20, 30, 40), makeColor(10, 20, 30, 40)},
        {{0.5f, 2, 0, 1}, makeColor(101, 200, 30, 255), makeColor(50, 255, 0, 255)},
        {{1, 1, 1, 0.5f}, makeColor(1, 2, 3, 255), makeColor(1, 2, 3, 127)},
        {{1, 1, 1, 1.004f},
         makeColor(0, 0, 0, 255),
         makeColor(0, 0, 0, 255)},                                             // 1004*255 >= 256000
        {{0.0015f, 1, 1, 1}, makeColor(255, 0, 0, 0), makeColor(0, 0, 0, 0)},  // int(1.5) = 1
        {{-1, 1e30f, 1, 1}, makeColor(9, 9, 9, 9), makeColor(0, 255, 9, 9)},
    };
    for (const Case& c : cases) EXPECT_EQ(transformColor(c.in, c.t), c.out);
}

TEST_F(Textures, DrawTextureAlignsAndCuts) {
    makeGradient(10, 20);
    makeTarget(200, 200);
    drawTexture(target, texture, 100, 100, 8, nullptr);
    EXPECT_EQ(target.pixel(99, 99), makeColor(9, 19, 7));  // the bottom-right texel
    EXPECT_EQ(target.pixel(90, 80), makeColor(0, 0, 7));
    EXPECT_EQ(countDrawn(), 200);
    // The anchor's place in the texture for each alignment code.
    const int dx[9] = {0, 5, 10, 0, 5, 10, 0, 5, 10}, dy[9] = {0, 0, 0, 10, 10, 10, 20, 20, 20};
    for (int a = 0; a <= 9; ++a) {
        makeTarget(200, 200);
        drawTexture(target, texture, 50, 50, a, nullptr);
        int k = a == 9 ? 0 : a;  // values outside 1 ... 8 mean top-left
        EXPECT_EQ(target.pixel(50 - dx[k], 50 - dy[k]), makeColor(0, 0, 7)) << a;
    }
    // Cut at the surface's edges and at its clip rectangle; the transform applies per texel.
    makeTarget(8, 8);
    target.setClip(0, 0, 7, 5);
    ColorTransform half{0.5f, 1, 1, 1};
    drawTexture(target, texture, -3, -4, 0, &half);
    EXPECT_EQ(target.pixel(0, 0), makeColor(1, 4, 7));
    EXPECT_EQ(target.pixel(6, 5), makeColor(4, 9, 7));
    EXPECT_EQ(countDrawn(), 7 * 6);
}

TEST_F(Textures, DrawMaskedMultipliesAlphasOverTheOverlap) {
    makeGradient(6, 6);
    Surface mask;
    ASSERT_TRUE(mask.create(&pool, 4, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) mask.row(y)[x] = makeColor(0, 0, 0, x == 0 ? 0 : 51 * x);
    makeTarget(20, 20);
    drawMasked(target, mask, texture, 10, 10, 4);  // centred by the mask's 4 x 8
    EXPECT_EQ(countDrawn(), 3 * 6);                // columns 1-3, rows 0-5 of the overlap
    EXPECT_EQ(target.pixel(8, 6), 0u);             // mask alpha 0
    EXPECT_EQ(target.pixel(9, 6), makeColor(1 * 51 / 255, 0, 7 * 51 / 255, 51));
    EXPECT_EQ(target.pixel(11, 11), makeColor(3 * 153 / 255, 5 * 153 / 255, 7 * 153 / 255, 153));
    mask.free();
}

TEST_F(Textures, ResampleAveragesAreas) {
    makeTarget(1, 1);
    texture.free();
    ASSERT_TRUE(texture.create(&pool, 4, 4));
    texture.fillRaw(0, 0, 3, 3, makeColor(201, 13, 77, 255));
    Surface out;
    ASSERT_TRUE(resampleTexture(&pool, texture, 2, 2, out));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out.pixels[i], makeColor(201, 13, 77, 255));
    out.free();
    ASSERT_TRUE(resampleTexture(&pool, texture, 3, 3, out));
    for (int i = 0; i < 9; ++i) {
        Color c = out.pixels[i];
        EXPECT_NEAR(colorRed(c), 201, 1);
        EXPECT_NEAR(colorGreen(c), 13, 1);
        EXPECT_NEAR(colorBlue(c), 77, 1);
        EXPECT_EQ(colorAlpha(c), 255u);
    }
    out.free();
    // Two texels into one: the plain average, colour truncated, alpha rounded.
    texture.free();
    ASSERT_TRUE(texture.create(&pool, 2, 1));
    texture.row(0)[0] = makeColor(10, 0, 255, 0);
    texture.row(0)[1] = makeColor(11, 0, 0, 1);
    ASSERT_TRUE(resampleTexture(&pool, texture, 1, 1, out));
    EXPECT_EQ(out.pixels[0], makeColor(10, 0, 127, 1));
    out.free();
    // Enlarging: each texel covers a 3 x 1 run in its middle, neighbours mix at the seams.
    ASSERT_TRUE(resampleTexture(&pool, texture, 5, 1, out));
    EXPECT_EQ(out.pixels[0], texture.pixels[0]);
    EXPECT_EQ(out.pixels[4], texture.pixels[1]);
    EXPECT_EQ(out.pixels[2], makeColor(10, 0, 127, 1));
    out.free();
    EXPECT_FALSE(resampleTexture(&pool, texture, 0, 4, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(Textures, DrawRotatedTurnsAndScales) {
    makeGradient(4, 4);
    makeTarget(20, 20);
    drawRotated(target, texture, 10, 10, nullptr, 2.0f, 0.0f);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(target.pixel(6 + x, 6 + y), texture.pixel(x / 2, y / 2));
    EXPECT_EQ(countDrawn(), 64);

    // A quarter turn clockwise: the texture's left column becomes the box's top row. The box
    // pixel (j, i) samples at its corner, j - 4, so the turn moves the picture by one pixel:
    // texel (u, v) lands on (6 + 8 - v, 6 + u) and row v = 0 falls off the box.
    makeGradient(8, 8);
    makeTarget(20, 20);
    drawRotated(target, texture, 10, 10, nullptr, 1.0f, 90.0f);
    int matching = 0;
    for (int v = 1; v < 8; ++v)
        for (int u = 0; u < 8; ++u) matching += target.pixel(14 - v, 6 + u) == texture.pixel(u, v);
    EXPECT_GE(matching, 50) << "all but a few texels rounded at the seams";
    EXPECT_EQ(target.pixel(7, 6), texture.pixel(0, 7));
    EXPECT_EQ(target.pixel(6, 6), 0u);

    makeTarget(20, 20);
    drawRotated(target, texture, -10, 10, nullptr, 1.0f, 30.0f);  // wholly outside
    drawRotated(target, texture, 10, 10, nullptr, 0.0f, 0.0f);    // no size
    EXPECT_EQ(countDrawn(), 0);
    ColorTransform clear{1, 1, 1, 0};
    drawRotated(target, texture, 10, 10, &clear, 1.0f, 45.0f);
    EXPECT_EQ(countDrawn(), 0);
}

}  // namespace
