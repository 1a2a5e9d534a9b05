// Push button and bracket button: the press and release rules, hover events, fills, text and
// the brackets' glide.

#include <gtest/gtest.h>

#include <cstring>

#include "ui/button.h"
#include "ui_test_support.h"

namespace {

using uitest::EventLog;
using uitest::UiTest;

// Simulated cursor moves, presses and frames drive the two kinds of button, and the tests check
// the events sent, the stored state and the pixels drawn. The push button fixture places its
// button inside an offset panel, so that hit tests and events must work in absolute coordinates,
// and logs what the button sends from the start. Bracket button tests build their own widgets and
// step time frame by frame to follow the moving brackets. Events change the state at once, while
// pixels are read only after a frame has been drawn.
class ButtonTest : public UiTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the pool and root used below belong to it.
        UiTest::SetUp();
        panel = UiObject::create(&pool, root, 100, 50, 0, 400, 300);
        button = createPushButton(&pool, panel, 20, 30, 80, 28, "OK", nullptr);
        ASSERT_NE(button, nullptr);
        log.watch(button);
    }
    // The button spans absolute (120, 80) to (200, 108).
    UiObject* panel = nullptr;
    UiObject* button = nullptr;
    EventLog log;
};

TEST_F(ButtonTest, PressAndReleaseRules) {
    struct Case {
        const char* name;
        float downX, upX;
        int executes;
    } cases[] = {
        {"inside, inside", 150, 160, 1},
        {"edges count as inside", 120, 200, 1},
        {"inside, outside", 150, 300, 0},
        {"outside, inside", 300, 150, 0},
    };
    for (const Case& c : cases) {
        log.events.clear();
        // Moving away first clears what the previous case left: a press released outside keeps the
        // button in its pressed state until such a move.
        move(0, 0);
        down(c.downX, 90);
        up(c.upX, 90);
        EXPECT_EQ(log.count(Execute), c.executes) << c.name;
    }
    log.events.clear();
    click(150, 90);
    ASSERT_EQ(log.count(Execute), 1);
    for (const UiEvent& e : log.events) {
        if (e.type == Execute) {
            // Absolute position: relative to the button it would be 30.
            EXPECT_EQ(e.x(), 150.0f);
        }
    }
}

TEST_F(ButtonTest, OverAndLeaveAlternate) {
    // The cursor enters three times and leaves three times, which makes the six changes. Moves
    // that stay inside, such as (151, 91), or stay outside, such as (0, 1), must add none.
    const float path[][2] = {{0, 0},    {150, 90}, {151, 91}, {0, 0},    {0, 1},
                             {150, 90}, {300, 90}, {150, 90}, {150, 200}};
    for (const auto& p : path) move(p[0], p[1]);
    // Starts at a value that matches neither event type, so the first change passes the
    // comparison.
    uint32_t last = 0;
    int changes = 0;
    for (const UiEvent& e : log.events) {
        if (e.type != CursorOver && e.type != CursorLeave) continue;
        EXPECT_NE(e.type, last);
        last = e.type;
        ++changes;
    }
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(pushButtonData(button)->state, ButtonNormal);
}

TEST_F(ButtonTest, DraggingOntoTheButtonHoversButNeverExecutes) {
    // The press starts outside the button, so the release over it must not execute.
    down(10, 10);
    drag(150, 90);
    EXPECT_EQ(pushButtonData(button)->state, ButtonHover);
    EXPECT_EQ(log.count(CursorOver), 1);
    up(150, 90);
    EXPECT_EQ(log.count(Execute), 0);
}

TEST_F(ButtonTest, PressReleasedOutsideStaysPressedUntilTheNextMoveOutside) {
    down(150, 90);
    up(400, 90);
    // Releasing outside does not touch the state; the move that follows resets it and sends the
    // leave event.
    EXPECT_EQ(pushButtonData(button)->state, ButtonPressed);
    move(400, 90);
    EXPECT_EQ(pushButtonData(button)->state, ButtonNormal);
    EXPECT_EQ(log.count(CursorLeave), 1);
}

TEST_F(ButtonTest, FillFollowsTheStateAndAnInactiveButtonDrawsNormal) {
    PushButtonData* d = pushButtonData(button);
    // Border and text are switched off so that the pixel at (125, 85) shows the bare fill.
    d->border = 0;
    setButtonText(button, "");
    struct Case {
        const char* name;
        float x;
        bool press;
        Color fill;
    } cases[] = {
        {"away", 0, false, 0xFF303030},
        {"over", 150, false, 0xFF202020},
        {"pressed", 150, true, 0xFF404040},
    };
    // The order matters: each case starts from the state the previous one left, and the last
    // leaves the button pressed for the inactive check below.
    for (const Case& c : cases) {
        move(c.x, 90);
        if (c.press) down(c.x, 90);
        frame();
        EXPECT_EQ(at(125, 85), c.fill) << c.name;
    }
    // No cursor event follows, so drawing the frame is what must bring the pressed button back to
    // normal.
    button->active = 0;
    frame();
    EXPECT_EQ(at(125, 85), 0xFF303030u);
    EXPECT_EQ(d->state, ButtonNormal);
}

TEST_F(ButtonTest, TextIsDrawnCentredAndSetTextReusesOrReplacesTheBlock) {
    PushButtonData* d = pushButtonData(button);
    d->border = 0;
    frame();
    // "OK" in the built-in font: 16 x 15 centred at (160, 94) starts at (152, 87).
    bool inkInside = false, inkOutside = false;
    // Searches the whole button for pixels of exactly the text colour and sorts them into the
    // expected text box and the rest. Ink must appear in the box and nowhere else, which catches
    // text that is shifted or too large.
    for (int32_t y = 80; y < 108; ++y) {
        for (int32_t x = 121; x < 200; ++x) {
            bool ink = at(x, y) == 0xFFC0C0C0u;
            if (x >= 152 && x < 168 && y >= 87 && y < 102) {
                inkInside |= ink;
            } else {
                inkOutside |= ink;
            }
        }
    }
    EXPECT_TRUE(inkInside);
    EXPECT_FALSE(inkOutside);

    char* block = d->text;
    setButtonText(button, "Go");
    // "Go" is as long as "OK", so the old block is kept. A pointer saved earlier may no longer be
    // valid once a longer text has been set, so read it again from the data.
    EXPECT_EQ(d->text, block);
    EXPECT_STREQ(d->text, "Go");
    setButtonText(button, "A longer text");
    EXPECT_STREQ(d->text, "A longer text");
    // A null text leaves the current one in place, and an object that is not a push button is
    // ignored.
    setButtonText(button, nullptr);
    EXPECT_STREQ(d->text, "A longer text");
    setButtonText(panel, "not a button");
}

TEST_F(ButtonTest, NullTextDrawsNoTextUntilSetTextGivesOne) {
    UiObject* b = createPushButton(&pool, root, 600, 100, 80, 28, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    pushButtonData(b)->border = 0;
    frame();
    // This row crosses the middle of the button, 100 + 14, where text would show.
    for (int32_t x = 601; x < 679; ++x) EXPECT_EQ(at(x, 114), 0xFF303030u);
    setButtonText(b, "Hi");
    frame();
    int ink = 0;
    for (int32_t y = 100; y < 128; ++y) {
        for (int32_t x = 601; x < 679; ++x) ink += at(x, y) == 0xFFC0C0C0u;
    }
    EXPECT_GT(ink, 20);
}

TEST_F(ButtonTest, IconIsTintedWithTheTextColour) {
    AlphaMap icon;
    ASSERT_TRUE(icon.create(&pool, 4, 4));
    // One alpha byte per pixel, 4 x 4 = 16, all opaque, so the icon's pixels take the text colour
    // unmixed.
    std::memset(icon.data, 255, 16);
    PushButtonData* d = pushButtonData(button);
    d->icon = &icon;
    d->textColor = 0xFF00FF00;
    setButtonText(button, "");
    frame();
    // Centre (160, 94); the 4 x 4 icon covers (158 ... 161, 92 ... 95).
    EXPECT_EQ(at(158, 92), 0xFF00FF00u);
    EXPECT_EQ(at(161, 95), 0xFF00FF00u);
    EXPECT_NE(at(162, 95), 0xFF00FF00u);
    // The button outlives this test body, so it must let go of the icon before the icon's memory
    // is freed.
    d->icon = nullptr;
    icon.free();
}

TEST_F(ButtonTest, ExhaustedPoolLeavesNothingAllocated) {
    // Sized so that the root object fits but the button with its text does not.
    std::vector<uint8_t> small(700);
    MemoryPool tiny;
    tiny.create(small.data(), static_cast<uint32_t>(small.size()));
    UiObject* r = UiObject::create(&tiny, nullptr, 0, 0, 0, 10, 10);
    // Taken after the root is made, so the comparison counts only what the failed creation left
    // behind. The missing child below shows that no half-built button stays in the tree.
    const uint32_t live = tiny.liveCount;
    EXPECT_EQ(createPushButton(&tiny, r, 0, 0, 10, 10, "a text", nullptr), nullptr);
    EXPECT_EQ(tiny.liveCount, live);
    EXPECT_EQ(r->firstChild, nullptr);
    UiObject::destroy(r);
}

class BracketTest : public UiTest {};

TEST_F(BracketTest, BracketsGlideInWhileHoveredAndStartOutWhenTheCursorLeaves) {
    UiObject* wrapper = createBracketButton(&pool, root, 120, "Start", nullptr);
    ASSERT_NE(wrapper, nullptr);
    wrapper->x = 200;
    wrapper->y = 100;
    BracketButtonData* d = bracketButtonData(wrapper);
    EXPECT_EQ(d->farOffset, 8.0f);
    EXPECT_EQ(d->button->height, 32.0f);
    EXPECT_EQ(d->button->kind, UiPushButtonKind);
    // About a second without hovering: the brackets must rest at the far offset, fully
    // transparent.
    for (int i = 0; i < 60; ++i) frame(16);
    EXPECT_EQ(d->offset, 8.0f);
    EXPECT_EQ(colorAlpha(d->color), 0u);

    move(250, 110);
    // 62 frames of 16 ms, 992 ms in all, are enough to reach the near offset 3 exactly, with the
    // colour fully opaque.
    for (int i = 0; i < 62; ++i) frame(16);
    EXPECT_EQ(d->offset, 3.0f);
    EXPECT_EQ(colorAlpha(d->color), 255u);
    // The top-left bracket's outer corner is at (200 - 3 - 1, 100 - 3 - 1).
    EXPECT_EQ(at(196, 96), 0xFFC0C0C0u);
    EXPECT_EQ(at(195, 96), 0xFF303030u);

    move(500, 500);
    // One short frame only starts the way back, so both offset and alpha are between their end
    // values.
    frame(16);
    EXPECT_GT(d->offset, 3.0f);
    EXPECT_LT(colorAlpha(d->color), 255u);
    // A very long frame lands on the target instead of flying past it.
    frame(5000);
    EXPECT_EQ(d->offset, 8.0f);
}

TEST_F(BracketTest, FarOffsetOfNarrowButtonsAndExecuteOnTheInnerButton) {
    UiObject* narrow = createBracketButton(&pool, root, 24, "x", nullptr);
    ASSERT_NE(narrow, nullptr);
    // Widths 24 and 12 give far offsets of 6 and 3, a quarter of the width, while the 120 wide
    // button above stays at 8.
    EXPECT_EQ(bracketButtonData(narrow)->farOffset, 6.0f);
    UiObject* tiny = createBracketButton(&pool, root, 12, "y", nullptr);
    // Moved aside so that it does not cover the narrow button, which is clicked at (10, 10) below.
    tiny->x = 500;
    BracketButtonData* d = bracketButtonData(tiny);
    EXPECT_EQ(d->farOffset, 3.0f);  // equal to the near offset: no glide, no division by zero
    move(505, 10);
    frame(16);
    EXPECT_EQ(colorAlpha(d->color), 255u);
    EventLog log;
    // Execute comes from the push button inside the wrapper, so that is the object to listen to.
    log.watch(bracketButtonData(narrow)->button, Execute);
    click(10, 10);
    EXPECT_EQ(log.count(Execute), 1);
    // Asking for bracket data on any other object, here the root, must give null.
    EXPECT_EQ(bracketButtonData(root), nullptr);
}

}  // namespace
