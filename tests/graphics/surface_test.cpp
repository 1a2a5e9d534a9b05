// Surface: the blending rule, clipping, creation and the raw bulk operations.

#include "graphics/surface.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks a 32-bit pixel surface whose storage comes from a memory pool. plot() blends and obeys
// the clip rectangle, while fillRaw() and copyRaw() store values directly and are cut at the
// surface's edges alone. Each SurfaceTest starts with a transparent 16 x 12 surface, so counting
// the pixels that differ from 0 shows how far an operation reached and that it touched nothing
// else. Blended results are compared with hand-worked cases and with referenceBlend(), which
// spells out the arithmetic using ordinary division.
struct SurfaceTest : ::testing::Test {
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 20);
    MemoryPool pool;
    Surface surface;

    void SetUp() override {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        ASSERT_TRUE(surface.create(&pool, 16, 12));
    }
    // Pixels that differ from value.
    int countNot(const Surface& s, Color value) {
        int n = 0;
        for (int32_t y = 0; y < s.height; ++y) {
            for (int32_t x = 0; x < s.width; ++x) n += s.pixel(x, y) != value;
        }
        return n;
    }
};

// The rule as written: signed 32-bit arithmetic, truncating division by 255.
Color referenceBlend(Color d, Color c) {
    int32_t a = static_cast<int32_t>(c >> 24);
    int32_t i = 255 - a;
    // Blends one 8-bit field and shifts it back into place, so the three results can be joined
    // with OR. Blue 255 at alpha 128 over 0 gives 255 * 128 / 255 = 128.
    auto channel = [&](int shift) {
        int32_t dv = static_cast<int32_t>((d >> shift) & 0xFF);
        int32_t cv = static_cast<int32_t>((c >> shift) & 0xFF);
        return static_cast<uint32_t>((dv * i + cv * a) / 255) << shift;
    };
    int32_t da = static_cast<int32_t>(d >> 24);
    // Truncating the subtracted part rounds the new alpha up: 0x40 under alpha 1 gives 191 * 254 /
    // 255 = 190, then 255 - 190 = 65, or 0x41.
    uint32_t alpha = static_cast<uint32_t>(255 - ((255 - da) * i) / 255);
    return channel(0) | channel(8) | channel(16) | alpha << 24;
}

TEST(ColorTest, DivisionBy255IsExactTruncation) {
    // The two blend weights add up to 255, so a weighted sum is at most 255 * 255 = 65025 and
    // falls inside this range.
    for (uint32_t v = 0; v <= 65535; ++v) ASSERT_EQ(divide255(v), v / 255) << v;
}

TEST(ColorTest, FieldsFollowTheByteOrder) {
    Color c = makeColor(0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(c, 0x44332211u);
    // Red is the lowest byte of the value, so finding it first in memory relies on a little-endian
    // machine.
    auto bytes = reinterpret_cast<const uint8_t*>(&c);
    EXPECT_EQ(bytes[0], 0x11);  // red first in memory
    EXPECT_EQ(bytes[3], 0x44);
    EXPECT_EQ(withAlpha(0xFF112233u, 0x80), 0x80112233u);
}

TEST_F(SurfaceTest, CreateGivesTransparentPixelsAndWholeClip) {
    EXPECT_EQ(surface.width, 16);
    EXPECT_EQ(surface.height, 12);
    EXPECT_EQ(countNot(surface, 0), 0);
    EXPECT_EQ(surface.clipLeft, 0);
    EXPECT_EQ(surface.clipTop, 0);
    // Clip bounds are inclusive, so the right and bottom limits are the size less one.
    EXPECT_EQ(surface.clipRight, 15);
    EXPECT_EQ(surface.clipBottom, 11);
}

TEST_F(SurfaceTest, CreateRefusesBadSizesAndLeavesTheRecord) {
    // Zero and negative sizes, then one that is too big: 4096 x 4096 pixels of 4 bytes need 64
    // MiB, and the pool has 1 MiB.
    const int32_t sizes[][2] = {{0, 5}, {5, -1}, {-3, -3}, {4096, 4096}};
    for (auto& size : sizes) {
        // The copy shares the pixel pointer with surface, which shows whether a refused create()
        // overwrote any of the checked fields. It must not be freed as well.
        Surface other = surface;
        EXPECT_FALSE(other.create(&pool, size[0], size[1])) << size[0] << "x" << size[1];
        EXPECT_EQ(other.pixels, surface.pixels);
        EXPECT_EQ(other.width, 16);
        EXPECT_EQ(other.clipRight, 15);
    }
}

TEST_F(SurfaceTest, FreeReturnsThePixelsAndZeroes) {
    uint32_t live = pool.liveCount;
    surface.free();
    EXPECT_EQ(pool.liveCount, live - 1);
    EXPECT_EQ(surface.pixels, nullptr);
    EXPECT_EQ(surface.width, 0);
    EXPECT_EQ(surface.clipRight, 0);
    surface.free();  // a zeroed record: nothing happens
    EXPECT_EQ(pool.liveCount, live - 1);
}

TEST_F(SurfaceTest, PlotBlendsByTheRule) {
    struct Case {
        Color destination, colour, expected;
    } cases[] = {
        {0xFF123456, 0x00FFFFFF, 0xFF123456},  // alpha 0 changes nothing
        {0xFF000000, 0x80FF0000, 0xFF800000},  // blue 255 at 128 on opaque black
        {0x00000000, 0x80FF0000, 0x80800000},  // colour ignores the destination alpha
        {0x00000000, 0xFF0000FF, 0xFF0000FF},  // opaque stores
        {0x40102030, 0x01FFFFFF, 0x41102030}, {0xFFFFFFFF, 0xFE000000, 0xFF010101},
    };
    for (const Case& c : cases) {
        // Written through row() to set the exact destination, which plot() would have blended.
        surface.row(3)[4] = c.destination;
        surface.plot(4, 3, c.colour);
        EXPECT_EQ(surface.pixel(4, 3), c.expected) << std::hex << c.destination << " " << c.colour;
    }
    // The fast blend equals the rule as written over a spread of values.
    for (uint32_t d = 0; d < 256; d += 15) {
        for (uint32_t v = 0; v < 256; v += 17) {
            // Alpha runs from 1 to 254. The end values 0 and 255, which keep or replace the pixel,
            // are in the table above.
            for (uint32_t a = 1; a < 255; a += 11) {
                Color dst = d | (255 - d) << 8 | (d / 2) << 16 | (255 - v) << 24;
                Color src = v | (v / 3) << 8 | (255 - v) << 16 | a << 24;
                surface.row(0)[0] = dst;
                surface.plot(0, 0, src);
                ASSERT_EQ(surface.pixel(0, 0), referenceBlend(dst, src));
            }
        }
    }
}

TEST_F(SurfaceTest, PlotKeepsInsideTheClipRectangle) {
    const int32_t outside[][2] = {{16, 0}, {0, -1}, {-1, 5}, {3, 12}, {INT32_MIN, INT32_MAX}};
    for (auto& p : outside) surface.plot(p[0], p[1], 0xFFFFFFFF);
    EXPECT_EQ(countNot(surface, 0), 0);
    // Columns 2 to 5 and rows 3 to 6, both ends included, give 4 x 4 pixels.
    surface.setClip(2, 3, 5, 6);
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 16; ++x) surface.plot(x, y, 0xFFFFFFFF);
    }
    EXPECT_EQ(countNot(surface, 0), 4 * 4);
    EXPECT_EQ(surface.pixel(2, 3), 0xFFFFFFFFu);
    EXPECT_EQ(surface.pixel(5, 6), 0xFFFFFFFFu);
    EXPECT_EQ(surface.pixel(6, 6), 0u);
}

TEST_F(SurfaceTest, SetClipCutsToTheSurfaceAndRestores) {
    surface.setClip(-5, -7, 100, 200);
    EXPECT_EQ(surface.clipLeft, 0);
    EXPECT_EQ(surface.clipTop, 0);
    EXPECT_EQ(surface.clipRight, 15);
    EXPECT_EQ(surface.clipBottom, 11);
    int32_t saved[4] = {surface.clipLeft, surface.clipTop, surface.clipRight, surface.clipBottom};
    surface.setClip(4, 4, 8, 8);
    // Restoring works because setClip() cuts against the surface and not against the narrower
    // rectangle then in force.
    surface.setClip(saved[0], saved[1], saved[2], saved[3]);
    EXPECT_EQ(surface.clipRight, 15);
    EXPECT_EQ(surface.clipBottom, 11);
}

TEST_F(SurfaceTest, FillRawSortsCornersCutsAtTheEdgesAndIgnoresClip) {
    // A 2 x 2 clip, far smaller than the fill, would show in the count if it were applied.
    surface.setClip(0, 0, 1, 1);
    surface.fillRaw(10, 10, 0, 0, 0x7F0000FF);
    Surface other;
    ASSERT_TRUE(other.create(&pool, 16, 12));
    other.fillRaw(0, 0, 10, 10, 0x7F0000FF);
    EXPECT_EQ(countNot(surface, 0), 11 * 11);
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(surface.pixel(x, y), other.pixel(x, y));
    }
    EXPECT_EQ(surface.pixel(10, 10), 0x7F0000FFu);  // stored, not blended

    // Storing 0 clears the surface, which blending could not do since alpha 0 leaves a pixel
    // unchanged.
    other.fillRaw(0, 0, 15, 11, 0);
    other.fillRaw(-20, -20, -1, 5, 0xFFFFFFFF);  // wholly left
    other.fillRaw(0, -9, 5, -1, 0xFFFFFFFF);     // wholly above
    EXPECT_EQ(countNot(other, 0), 0);
    other.fillRaw(14, 10, 30, 30, 0xFFFFFFFF);  // straddles the bottom-right corner
    EXPECT_EQ(countNot(other, 0), 2 * 2);
    EXPECT_EQ(other.pixel(15, 11), 0xFFFFFFFFu);
}

TEST_F(SurfaceTest, CopyRawPlacesAndCutsTheSource) {
    Surface source;
    ASSERT_TRUE(source.create(&pool, 5, 4));
    for (int32_t y = 0; y < 4; ++y) {
        // The top byte runs from 1 to 20, so each source pixel is non-zero and can be told from
        // the others.
        for (int32_t x = 0; x < 5; ++x) source.row(y)[x] = 0x01000000u * (y * 5 + x + 1);
    }
    surface.setClip(0, 0, 0, 0);  // the clip rectangle is not consulted
    // Source columns 0 to 2 fall off the left edge. Columns 3 and 4 land on 0 and 1, over rows 2
    // to 5.
    surface.copyRaw(source, -3, 2);
    EXPECT_EQ(surface.pixel(0, 2), source.pixel(3, 0));
    EXPECT_EQ(surface.pixel(1, 5), source.pixel(4, 3));
    EXPECT_EQ(countNot(surface, 0), 2 * 4);

    surface.fillRaw(0, 0, 15, 11, 0);
    surface.copyRaw(source, 13, 10);  // bottom-right: 3 columns, 2 rows
    EXPECT_EQ(countNot(surface, 0), 3 * 2);
    EXPECT_EQ(surface.pixel(15, 11), source.pixel(2, 1));

    surface.fillRaw(0, 0, 15, 11, 0);
    // The first four positions miss the surface by exactly one pixel. At INT32_MAX, adding the
    // source size no longer fits in 32 bits.
    const int32_t away[][2] = {{-5, 0},       {16, 0}, {0, -4}, {0, 12}, {INT32_MAX, INT32_MAX},
                               {INT32_MIN, 0}};
    for (auto& p : away) surface.copyRaw(source, p[0], p[1]);
    EXPECT_EQ(countNot(surface, 0), 0);
}

}  // namespace
