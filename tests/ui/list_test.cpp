// List: the row pool, binding rows to items while scrolling, selection rules, the wheel, the
// bar and the coordinates rows receive.

#include <gtest/gtest.h>

#include <vector>

#include "ui/list.h"
#include "ui/scroll.h"
#include "ui_test_support.h"

namespace {

using uitest::EventLog;
using uitest::UiTest;

// One probe serves all rows of a list: it is the user pointer of makeRow, which passes it on to
// each row's handler, so creations and events of different rows end up in the same place.
struct RowProbe {
    int created = 0;
    std::vector<UiEvent> seen;  // CursorDown events that reached a row
};

void recordRow(UiObject*, UiEvent e, void* user) {
    static_cast<RowProbe*>(user)->seen.push_back(e);
}

// The return value tells the list whether the row could be made: 1 is success, and the last test
// of this file shows that 0 ends the filling of the pool for that frame.
int32_t makeRow(MemoryPool*, UiObject* row, void* user) {
    RowProbe* probe = static_cast<RowProbe*>(user);
    ++probe->created;
    row->addHandler(CursorDown, recordRow, probe);
    return 1;
}

class ListTest : public UiTest {
protected:
    // The parent at (100, 100) and the list at (200, 100) inside it add up to the absolute corner
    // (300, 200). The offset keeps list coordinates and screen coordinates apart, so a mix-up of
    // the two fails a test.
    void SetUp() override {
        UiTest::SetUp();
        parent = UiObject::create(&pool, root, 100, 100, 0, 0, 0);
        list = createList(&pool, parent, 200, 100, 300, 300, makeRow, &probe);
        ASSERT_NE(list, nullptr);
        log.watch(list, ValueChanged);
        // The list is given the addresses of these elements as its items, so the tests recognise
        // an item by comparing pointers.
        for (int i = 0; i < 40; ++i) values[i] = i;
    }
    // The expected index starts at 0, so this works only on a list that is still empty. A failed
    // ASSERT leaves this helper, not the test that called it.
    void addItems(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(listAddItem(list, &values[i]), i);
    }
    ListData* data() { return listData(list); }
    // The array stores pointers, so item() yields the address of a slot and the extra dereference
    // yields the row itself.
    UiObject* row(int i) { return *data()->rows.item<UiObject*>(i); }
    // The list's absolute top-left corner is (300, 200).
    static constexpr float left = 300, top = 200;
    UiObject* parent = nullptr;
    UiObject* list = nullptr;
    RowProbe probe;
    EventLog log;
    int values[40];
};

// Rows are 52 pixels high. A height of 300 holds 5 whole rows, and the two extra ones make 7,
// however few items there are.
TEST_F(ListTest, KeepsRowsForItsHeightPlusTwoAndHidesTheBarWhenItemsFit) {
    EXPECT_EQ(createList(&pool, root, 0, 0, 0, 10, makeRow, nullptr), nullptr);
    addItems(3);
    frame();
    EXPECT_EQ(data()->rows.count, 7);
    EXPECT_EQ(probe.created, 7);
    EXPECT_FALSE(data()->scrollBar->visible);
    for (int i = 0; i < 7; ++i) {
        ListRowData* r = listRowData(row(i));
        ASSERT_NE(r, nullptr);
        // Only three items exist, so rows 3 to 6 stay in the pool bound to a null item.
        EXPECT_EQ(r->item, i < 3 ? &values[i] : nullptr);
    }
    frame();
    EXPECT_EQ(probe.created, 7);  // the pool is kept while the size stays
}

TEST_F(ListTest, ScrolledRowsAreBoundToTheItemsAtTheirPlace) {
    addItems(20);
    // With 52 pixels a row, 60 / 52 gives item 1 as the first one in view, and the 8 pixels left
    // over push row 0 up to y = -8. Row 1 follows at -8 + 52 = 44 with item 2.
    data()->scroll = 60;
    frame();
    EXPECT_TRUE(data()->scrollBar->visible);
    EXPECT_EQ(row(0)->y, -8.0f);
    EXPECT_EQ(listRowData(row(0))->index, 1);
    EXPECT_EQ(row(1)->y, 44.0f);
    EXPECT_EQ(listRowData(row(1))->item, &values[2]);
    ScrollBarData* bar = scrollBarData(data()->scrollBar);
    EXPECT_EQ(bar->maximum, 20 * 52 - 300);
    // The division gives 86.5, and the fraction is dropped.
    EXPECT_EQ(bar->thumbSize, 86);  // 300 * 300 / 1040
}

TEST_F(ListTest, SelectionRules) {
    addItems(5);
    frame();
    // A y of 60 inside the list is row 60 / 52 = 1.
    click(left + 50, top + 60);  // row 1
    EXPECT_EQ(data()->selected, 1);
    click(left + 50, top + 60);
    EXPECT_EQ(data()->selected, 1);
    // The second click hit the item that was already selected, so it raised no event.
    EXPECT_EQ(log.count(ValueChanged), 1);
    data()->toggle = 1;
    // With toggle set, a click on the selected item deselects it, and the event carries -1 for no
    // selection.
    click(left + 50, top + 60);
    EXPECT_EQ(data()->selected, -1);
    ASSERT_EQ(log.count(ValueChanged), 2);
    EXPECT_EQ(log.events.back().value(), -1);
    // Below the last item counts as none: nothing changes when nothing is selected.
    click(left + 50, top + 290);
    EXPECT_EQ(log.count(ValueChanged), 2);
    click(left + 50, top + 5);
    EXPECT_EQ(log.events.back().value(), 0);
    // The list is 300 wide, so x = 500 misses it and the selection survives. The same press inside
    // the list clears it.
    rightDown(left + 500, top + 5);  // outside
    EXPECT_EQ(data()->selected, 0);
    rightDown(left + 50, top + 5);
    EXPECT_EQ(data()->selected, -1);
    const int before = log.count(ValueChanged);
    rightDown(left + 50, top + 5);
    // Nothing was selected any more, so the second right press has no change to report.
    EXPECT_EQ(log.count(ValueChanged), before);
}

TEST_F(ListTest, TheBarsStripIsNotPickedWhenTheItemsOverflow) {
    addItems(20);
    frame();
    // Twenty items are 1040 pixels high in a view of 300, so the bar is shown, and x = 295 lies on
    // its strip at the right edge. Neither a click nor the hover may reach the row beneath it.
    click(left + 295, top + 5);
    EXPECT_EQ(data()->selected, -1);
    move(left + 10, top + 5);
    EXPECT_EQ(data()->hovered, 0);
    move(left + 295, top + 5);
    EXPECT_EQ(data()->hovered, -1);
}

TEST_F(ListTest, WheelScrollsByAFifthOfTheDeltaWithinTheContent) {
    addItems(20);
    frame();
    struct Step {
        float delta;
        // The steps build on each other, each one starting from the scroll the last one left. A
        // delta of -120 adds 120 / 5 = 24, and 600 from 24 would give -96 and stops at 0. The
        // upper limit is 20 * 52 - 300 = 740. Huge deltas must end at a limit, and the last one,
        // not a number, must leave 0 in place.
        int32_t scroll;
    } steps[] = {{-120, 24},   {-120, 48},  {120, 24},  {600, 0},
                 {-1e9f, 740}, {-120, 740}, {1e30f, 0}, {0.0f / 0.0f, 0}};
    for (const Step& s : steps) {
        wheel(left + 10, top + 10, s.delta);
        EXPECT_EQ(data()->scroll, s.scroll) << s.delta;
    }
    wheel(left - 10, top + 10, -120);  // outside
    EXPECT_EQ(data()->scroll, 0);
}

TEST_F(ListTest, RowsReceiveEventsInListCoordinates) {
    addItems(3);
    frame();
    down(left + 30, top + 10);
    ASSERT_FALSE(probe.seen.empty());
    EXPECT_EQ(probe.seen[0].x(), 30.0f);
    EXPECT_EQ(probe.seen[0].y(), 10.0f);
    // Four of the seven rows have no item and still receive the event, so a row's handler has to
    // check for itself whether the press concerns it.
    EXPECT_EQ(probe.seen.size(), 7u);  // every row object sees it
    probe.seen.clear();
    down(left - 5, top + 10);
    EXPECT_TRUE(probe.seen.empty());
}

TEST_F(ListTest, SelectedAndHoveredRowsAreFilledAndTheListIsOpaque) {
    addItems(5);
    move(left + 50, top + 110);  // row 2
    click(left + 50, top + 5);   // selects row 0; the move above still names row 2
    move(left + 50, top + 110);
    frame();
    // Row 0 is selected, row 2 (y 104 to 155) is hovered, and row 1 at y = 70 is neither and shows
    // the plain background. The pixel in column 0 belongs to the border.
    EXPECT_EQ(at(static_cast<int32_t>(left) + 50, static_cast<int32_t>(top) + 20), 0xFF404040u);
    EXPECT_EQ(at(static_cast<int32_t>(left) + 50, static_cast<int32_t>(top) + 120), 0xFF202020u);
    EXPECT_EQ(at(static_cast<int32_t>(left) + 50, static_cast<int32_t>(top) + 70), 0xFF303030u);
    EXPECT_EQ(at(static_cast<int32_t>(left), static_cast<int32_t>(top) + 70), 0xFFC0C0C0u);
    listClear(list);
    EXPECT_EQ(listCount(list), 0);
    frame();
    // Clearing the list also removes the selection fill: the pixel of the former row 0 is back to
    // the background colour.
    EXPECT_EQ(at(static_cast<int32_t>(left) + 50, static_cast<int32_t>(top) + 20), 0xFF303030u);
}

TEST_F(ListTest, ACreatorThatFailsStopsTheFrameAndIsTriedAgain) {
    int calls = 0;
    UiObject* failing = createList(
        &pool, root, 0, 0, 100, 100,
        [](MemoryPool*, UiObject*, void* user) -> int32_t {
            // The first two calls fail and later ones succeed. Frames one and two therefore make
            // one call each, and frame three fills the whole pool, which for a height of 100 is
            // 100 / 52 + 2 = 3 rows.
            return ++*static_cast<int*>(user) > 2 ? 1 : 0;
        },
        &calls);
    frame();
    EXPECT_EQ(calls, 1);
    frame();
    frame();
    EXPECT_EQ(listData(failing)->rows.count, 3);
}

}  // namespace
