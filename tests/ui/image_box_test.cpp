// Image box: alignment anchors, masks and clipping to the box.

#include <gtest/gtest.h>

#include "ui/image_box.h"
#include "ui_test_support.h"

namespace {

using uitest::UiTest;

class ImageBoxTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // A 300 x 200 picture whose every pixel names its own position.
        ASSERT_TRUE(picture.create(&pool, 300, 200));
        for (int32_t y = 0; y < 200; ++y) {
            for (int32_t x = 0; x < 300; ++x) picture.row(y)[x] = makeColor(x & 0xFF, y, x >> 8);
        }
        box = createImageBox(&pool, root, &picture);
        ASSERT_NE(box, nullptr);
        box->x = 400;
        box->y = 300;
        EXPECT_EQ(box->width, 128.0f);
        EXPECT_EQ(box->update, nullptr);
    }
    void TearDown() override {
        picture.free();
        UiTest::TearDown();
    }
    // The picture's pixel shown at surface (x, y), as (column, row); (-1, -1) for background.
    std::pair<int32_t, int32_t> shown(int32_t x, int32_t y) {
        Color c = at(x, y);
        if (c == 0xFF303030u) return {-1, -1};
        return {static_cast<int32_t>(colorRed(c) + (colorBlue(c) << 8)),
                static_cast<int32_t>(colorGreen(c))};
    }
    Surface picture;
    UiObject* box = nullptr;
};

TEST_F(ImageBoxTest, AlignmentPlacesThePictureAtItsAnchor) {
    struct Case {
        int32_t alignment;
        int32_t column, row;  // picture pixel at the box's top-left corner
    } cases[] = {
        {0, 0, 0},    {4, 86, 36},  // the central 128 x 128 part
        {8, 172, 72},               // bottom-right corners meet
        {2, 172, 0},  {6, 0, 72},  {99, 0, 0},
    };
    for (const Case& c : cases) {
        imageBoxData(box)->alignment = c.alignment;
        frame();
        EXPECT_EQ(shown(400, 300), std::make_pair(c.column, c.row)) << c.alignment;
        EXPECT_EQ(shown(527, 427), std::make_pair(c.column + 127, c.row + 127)) << c.alignment;
        // Nothing outside the box, and the clip rectangle is as it was.
        EXPECT_EQ(shown(399, 300).first, -1);
        EXPECT_EQ(shown(528, 427).first, -1);
        EXPECT_EQ(shown(400, 428).first, -1);
        EXPECT_EQ(surface.clipLeft, 0);
        EXPECT_EQ(surface.clipBottom, 799);
    }
}

TEST_F(ImageBoxTest, MaskShapesAndPlacesThePicture) {
    Surface mask;
    ASSERT_TRUE(mask.create(&pool, 64, 64));
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x) mask.row(y)[x] = x < 32 ? 0xFFFFFFFF : 0x00FFFFFF;
    }
    imageBoxData(box)->mask = &mask;
    imageBoxData(box)->alignment = 4;
    frame();
    // The mask's 64 x 64 centred in the box: (432, 332) shows picture pixel (0, 0).
    EXPECT_EQ(shown(432, 332), std::make_pair(0, 0));
    EXPECT_EQ(shown(463, 340), std::make_pair(31, 8));
    EXPECT_EQ(shown(464, 340).first, -1);  // the mask's transparent half
    EXPECT_EQ(shown(431, 340).first, -1);
    imageBoxData(box)->mask = nullptr;
    mask.free();
}

TEST_F(ImageBoxTest, NoPictureOrNoSizeDrawsNothing) {
    imageBoxData(box)->picture = nullptr;
    frame();
    EXPECT_EQ(shown(450, 350).first, -1);
    imageBoxData(box)->picture = &picture;
    box->width = 0;
    frame();
    EXPECT_EQ(shown(400, 350).first, -1);
    EXPECT_EQ(surface.clipRight, 1199);
}

}  // namespace
