// Scroll bar, scroll area and console: thumb position, paging, modal dragging, bars that appear
// with overflowing content, forwarded events and the console's line limit.

#include <gtest/gtest.h>

#include <string>

#include "ui/button.h"
#include "ui/console.h"
#include "ui/edit_box.h"
#include "ui/scroll.h"
#include "ui/text_widgets.h"
#include "ui_test_support.h"

namespace {

using uitest::EventLog;
using uitest::UiTest;

class ScrollBarTest : public UiTest {
protected:
    // A bar of 116 with a thumb of 16 leaves 100 pixels of travel for the range 0 to 100. One
    // pixel is one value, so thumb positions and values can be compared directly.
    void SetUp() override {
        UiTest::SetUp();
        bar = createScrollBar(&pool, root, 100, 100, 116, 16, ScrollHorizontal, ScrollBarPaging);
        ASSERT_NE(bar, nullptr);
        log.watch(bar, ValueChanged);
    }
    ScrollBarData* data() { return scrollBarData(bar); }
    UiObject* bar = nullptr;
    EventLog log;
};

TEST_F(ScrollBarTest, ValueFiftyPutsTheThumbFiftyPixelsIn) {
    data()->value = 50;
    frame();
    EXPECT_EQ(data()->thumbX, 50.0f);
    // The inset thumb spans x = 100 + 50 + 2 ... 100 + 50 + 13 on rows 102 ... 113.
    EXPECT_EQ(at(152, 102), 0xFFC0C0C0u);
    EXPECT_EQ(at(163, 113), 0xFFC0C0C0u);
    // One pixel to either side of the inset thumb the background shows, which fixes both of its
    // edges.
    EXPECT_EQ(at(151, 108), 0xFF303030u);
    EXPECT_EQ(at(164, 108), 0xFF303030u);
    EXPECT_EQ(at(100, 108), 0xFFC0C0C0u);  // the frame
}

TEST_F(ScrollBarTest, PagingStopsAtTheMaximumAndReportsOnlyChanges) {
    // One page is 100 * 16 / 116 = 13.
    data()->value = 80;
    // The bar raises ValueChanged when value differs from reportedValue. Setting both keeps the
    // starting value of 80 from being counted as a change.
    data()->reportedValue = 80;
    frame();
    // The press is at 110 inside the bar, to the right of the thumb at 80 to 95, so it pages: 80 +
    // 13 = 93. The next page would reach 106 and stops at 100.
    down(210, 108);
    frame();
    EXPECT_EQ(data()->value, 93);
    down(210, 108);
    frame();
    EXPECT_EQ(data()->value, 100);
    EXPECT_EQ(log.count(ValueChanged), 2);
    // At the maximum the thumb reaches the end: another press there moves nothing.
    down(210, 108);
    frame();
    // The last press landed on the thumb and took hold of it, so it must be released before paging
    // can be tried again.
    up(210, 108);
    frame();
    EXPECT_EQ(data()->value, 100);
    EXPECT_EQ(log.count(ValueChanged), 2);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back().value(), 100);
    // Left of the thumb the same page size is subtracted: 100 - 13 = 87.
    down(101, 108);
    EXPECT_EQ(data()->value, 87);
    // In the slider style a press beside the thumb does not page.
    data()->style = ScrollBarSlider;
    down(101, 108);
    EXPECT_EQ(data()->value, 87);
}

TEST_F(ScrollBarTest, DraggedThumbCapturesEveryEventUntilReleased) {
    // Covers the whole window, so any event the dragged thumb fails to capture shows up in its
    // log.
    UiObject* other = createPushButton(&pool, root, 0, 0, 1200, 800, "under", nullptr);
    EventLog otherLog;
    otherLog.watch(other);
    frame();
    down(104, 108);  // on the thumb at value 0
    frame();
    EXPECT_TRUE(bar->modal);
    otherLog.events.clear();
    // The drag goes from 104 to 150, so the thumb moves 46 pixels from 0 and the value becomes 46.
    // The height of the cursor plays no part, as the next drag shows.
    drag(150, 108);
    frame();
    EXPECT_EQ(data()->thumbX, 46.0f);
    EXPECT_EQ(data()->value, 46);
    drag(5000, -300);  // far outside pins the thumb to the end
    frame();
    EXPECT_EQ(data()->thumbX, 100.0f);
    EXPECT_EQ(data()->value, 100);
    drag(-5000, 108);
    frame();
    EXPECT_EQ(data()->value, 0);
    EXPECT_TRUE(otherLog.events.empty());
    up(-5000, 108);
    frame();
    // The release, although far outside the bar, ends the capture and clears the modal path up to
    // the root. The button underneath then receives moves again.
    EXPECT_FALSE(bar->onModalPath || root->onModalPath);
    move(300, 300);
    EXPECT_FALSE(otherLog.events.empty());
}

TEST_F(ScrollBarTest, TinyBarsAndEmptyRangesAreSafe) {
    // With minimum equal to maximum the range is 0, which must not end up as a divisor. The value
    // is pulled to the only one possible, 5.
    data()->minimum = 5;
    data()->maximum = 5;
    frame();
    down(150, 108);
    frame();
    EXPECT_EQ(data()->value, 5);
    // Now the bar is narrower than its thumb, which leaves negative travel. The press and the
    // frame only have to complete.
    bar->width = 10;
    down(104, 108);
    frame();
    UiObject* slider =
        createScrollBar(&pool, root, 0, 300, 16, 16, ScrollVertical, ScrollBarSlider);
    // Thumb and bar are equally long, so there is no travel at all and dragging has to leave the
    // value at 0.
    scrollBarData(slider)->thumbSize = 16;
    down(5, 305);
    drag(5, 400);
    frame();
    EXPECT_EQ(scrollBarData(slider)->value, 0);
    up(5, 400);
    frame();
}

class ScrollAreaTest : public UiTest {
protected:
    // The holder puts the area at (200, 100) on screen, so the view covers x 200 to 499 and y 100
    // to 299.
    void SetUp() override {
        UiTest::SetUp();
        holder = UiObject::create(&pool, root, 200, 100, 0, 0, 0);
        area = createScrollArea(&pool, holder, 300, 200);
        ASSERT_NE(area, nullptr);
    }
    ScrollAreaData* data() { return scrollAreaData(area); }
    UiObject* holder = nullptr;
    UiObject* area = nullptr;
};

TEST_F(ScrollAreaTest, SmallSizesAreRefused) {
    EXPECT_EQ(createScrollArea(&pool, root, 24, 100), nullptr);
    EXPECT_EQ(createScrollArea(&pool, root, 100, 24), nullptr);
}

TEST_F(ScrollAreaTest, BarsAppearOnlyWhenTheContentOverflows) {
    UiObject* fits = UiObject::create(&pool, area, 10, 10, 0, 100, 100);
    // The area is named as parent, but the object is linked into the container, which is what
    // moves when scrolling. The area's own children are the bars.
    EXPECT_EQ(fits->parent, data()->container);
    EXPECT_EQ(area->childCount(), 2);  // only the two bars
    EXPECT_FALSE(data()->horizontalBar->visible);
    EXPECT_FALSE(data()->verticalBar->visible);
    // This content ends at 150 + 450 = 600 in a view of 200. The vertical bar therefore gets 600 -
    // 200 = 400 as its maximum, while the width still fits.
    UiObject::create(&pool, area, 0, 150, 0, 50, 450);
    EXPECT_TRUE(data()->verticalBar->visible);
    EXPECT_FALSE(data()->horizontalBar->visible);
    ScrollBarData* v = scrollBarData(data()->verticalBar);
    EXPECT_EQ(v->thumbSize, 66);  // 200 / 600 * 200
    EXPECT_EQ(v->maximum, 400);
}

TEST_F(ScrollAreaTest, VerticalBarScrollsTheContentAndEventsArriveInAreaCoordinates) {
    UiObject* button = createPushButton(&pool, area, 20, 400, 100, 30, "deep", nullptr);
    EventLog log;
    log.watch(button, Execute);
    ASSERT_TRUE(data()->verticalBar->visible);
    frame();
    // The button is below the view: a click at its unscrolled place reaches nothing.
    click(240, 520);
    EXPECT_EQ(log.count(Execute), 0);
    ScrollBarData* v = scrollBarData(data()->verticalBar);
    v->value = 250;
    // The container moves in response to the event, so after writing the value the test has to
    // raise it itself.
    data()->verticalBar->raise(UiEvent::withValue(ValueChanged, 250));
    EXPECT_EQ(data()->container->y, -230.0f);  // clamped to the maximum 430 - 200
    frame();
    // The button at 400 is now drawn at 100 + 400 - 230 = 270 on screen, and the click lands 10
    // pixels below its top.
    click(240, 100 + 400 - 230 + 10);
    EXPECT_EQ(log.count(Execute), 1);
    // The button's border comes through the canvas at the scrolled place.
    EXPECT_EQ(at(220, 100 + 170 + 15), 0xFFC0C0C0u);
    EXPECT_NE(at(219, 100 + 170 + 15), 0xFFC0C0C0u);
    scrollAreaToEnd(area);
    EXPECT_EQ(data()->container->y, -230.0f);
}

TEST_F(ScrollAreaTest, DeletingTheAreaDeletesItsContent) {
    frame();  // the fixture's own area makes its canvas first
    const uint32_t before = pool.freeSize;
    UiObject* a = createScrollArea(&pool, root, 100, 100);
    for (int i = 0; i < 5; ++i) createPushButton(&pool, a, 0, i * 40, 50, 30, "b", nullptr);
    frame();
    UiObject::destroy(a);
    // The five buttons reach down to 190 in an area 100 high, so the content overflows as well.
    // Everything made for it must return to the pool.
    EXPECT_EQ(pool.freeSize, before);
}

class ConsoleTest : public UiTest {};

TEST_F(ConsoleTest, KeepsTheNewest128LinesAndShowsTheLast) {
    UiObject* console = createConsole(&pool, root, 400, 300, nullptr);
    ASSERT_NE(console, nullptr);
    ConsoleData* d = consoleData(console);
    for (int i = 1; i <= 130; ++i) {
        ASSERT_NE(consolePrint(console, ("line " + std::to_string(i)).c_str()), nullptr);
    }
    // An ASSERT, because the lines below index up to 127.
    ASSERT_EQ(d->lines.count, 128);
    EXPECT_EQ(d->lines.item<ConsoleLine>(0)->number, 3);
    EXPECT_STREQ(textBlockData(d->lines.item<ConsoleLine>(0)->block)->text.text(), "line 3");
    EXPECT_EQ(d->lines.item<ConsoleLine>(127)->number, 130);
    // The two oldest lines were dropped and the rest moved up, so the first remaining line is back
    // at the top margin while keeping its number 3.
    EXPECT_EQ(d->lines.item<ConsoleLine>(0)->block->y, 10.0f);
    // 128 lines of 17 pixels from y = 10: the content ends at 2186; the view shows its end.
    ScrollAreaData* area = scrollAreaData(d->area);
    EXPECT_EQ(area->container->y, -(2186.0f - 300.0f));
    EXPECT_TRUE(area->verticalBar->visible);
    frame();
    // The newest line is drawn in green near the bottom of the console.
    int green = 0;
    // The last line ends at the lower edge of the view and is 17 pixels high, so these 20 rows
    // contain it.
    for (int32_t y = 280; y < 300; ++y) {
        for (int32_t x = 0; x < 100; ++x) green += at(x, y) == consoleGreen;
    }
    EXPECT_GT(green, 10);
}

TEST_F(ConsoleTest, EnterInTheEnabledInputRaisesExecuteWithTheTextAndClosesIt) {
    UiObject* console = createConsole(&pool, root, 400, 300, nullptr);
    ConsoleData* d = consoleData(console);
    consolePrint(console, "ready");
    // Setting the flag is enough: the next frame makes the input visible.
    d->inputEnabled = 1;
    frame();
    EXPECT_TRUE(d->input->visible);
    std::string entered;
    // The handler copies the text into a string while it runs, since the input is empty again once
    // Enter has been handled.
    console->addHandler(
        Execute,
        [](UiObject*, UiEvent e, void* user) { *static_cast<std::string*>(user) = e.text(); },
        &entered);
    down(50, 250);
    up(50, 250);
    EXPECT_TRUE(editBoxData(d->input)->focused);
    type("status");
    key(KeyEnter);
    EXPECT_EQ(entered, "status");
    EXPECT_STREQ(editText(d->input), "");
    EXPECT_FALSE(d->input->visible);
    EXPECT_FALSE(d->inputEnabled);
    // The closed input no longer counts as content below the last line.
    const UiObject* last = d->lines.item<ConsoleLine>(d->lines.count - 1)->block;
    // Compares the content's lower edge with the end of the last line. A hidden input that still
    // counted would push it further down.
    EXPECT_EQ(scrollContentBounds(d->area).bottom, last->y + last->height);
}

}  // namespace
