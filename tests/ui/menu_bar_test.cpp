// Menu bar: item layout, highlight tracking and press callbacks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/menu_bar.h"
#include "ui_test_support.h"

namespace {

using uitest::UiTest;

// The callback is a plain function without access to the fixture, so it records here. SetUp
// empties the list, or presses from an earlier test would be counted again.
std::vector<std::string> pressed;

// Joins the user pointer and the item's text, so one string such as "page=Ran" proves that both
// arrived.
void remember(void* user, MenuBarData*, MenuItem* item, int32_t zero) {
    EXPECT_EQ(zero, 0);
    pressed.push_back(std::string(static_cast<const char*>(user)) + "=" + item->text);
}

class MenuBarTest : public UiTest {
protected:
    // The holder's offset (10, 20) is where the first item starts on screen, which is why it
    // appears in the coordinates of the tests.
    void SetUp() override {
        UiTest::SetUp();
        pressed.clear();
        holder = UiObject::create(&pool, root, 10, 20, 0, 0, 0);
        bar = createMenuBar(&pool, holder, nullptr);
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->absorbs);
        for (const char* t : {"Hom", "Bat", "Joi", "Ran", "Srv"}) {
            // The cast only fits the literal to the void pointer parameter. The callback reads it
            // back as const char* and must not write to it.
            ASSERT_NE(addMenuItem(bar, t, remember, const_cast<char*>("page")), nullptr);
        }
    }
    // Follows the linked list in the order the items were added. The index must be below the item
    // count, as the walk does not check for the end.
    MenuItem* item(int i) {
        MenuItem* it = menuBarData(bar)->items;
        while (i-- > 0) it = it->next;
        return it;
    }
    UiObject* holder = nullptr;
    UiObject* bar = nullptr;
};

TEST_F(MenuBarTest, ShortItemsAreSixtyFourWideAndNineteenHighSideBySide) {
    EXPECT_EQ(menuBarData(bar)->count, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(item(i)->x, 10 + 64 * i);
        EXPECT_EQ(item(i)->y, 20);
        EXPECT_EQ(item(i)->width, 64);
        EXPECT_EQ(item(i)->height, 19);
    }
    // One long text widens the whole bar: 18 * 8 + 38 = 182. By the same sum three characters give
    // only 62, yet the short items above are 64 wide.
    addMenuItem(bar, "A much longer item", nullptr, nullptr);
    // 18 characters: 144 + 38 for every item, not only the long one.
    EXPECT_EQ(item(0)->width, 182);
    EXPECT_EQ(item(5)->x, 10 + 5 * 182);
}

TEST_F(MenuBarTest, HighlightFollowsTheCursorAndClearsOffTheBar) {
    move(10 + 64 + 5, 25);
    EXPECT_TRUE(item(1)->hovered);
    EXPECT_FALSE(item(0)->hovered);
    frame();
    EXPECT_EQ(at(10 + 64 + 2, 22), 0xFF202020u);
    EXPECT_EQ(at(10 + 2, 22), 0xFF303030u);
    // A disabled item is not highlighted even with the cursor on it: x = 143 lies within item 2,
    // which spans 138 to 201.
    item(2)->enabled = 0;
    drag(10 + 128 + 5, 25);
    EXPECT_FALSE(item(2)->hovered);
    move(600, 600);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(item(i)->hovered);
}

TEST_F(MenuBarTest, PressCallsTheItemsCallback) {
    down(10 + 3 * 64 + 30, 30);
    down(10 + 128 + 5, 25);
    item(4)->enabled = 0;
    down(10 + 4 * 64 + 5, 25);
    down(600, 600);
    // Two of the four presses count. Item 4 is disabled, and (600, 600) is off the bar.
    EXPECT_EQ(pressed, (std::vector<std::string>{"page=Ran", "page=Joi"}));
}

}  // namespace
