// File browser over a stand-in directory tree: reading through the four host functions in
// name order, the notice for an address that cannot be read, selecting and opening entries,
// back, go, ok and cancel, scrolling and the selected path.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/button.h"
#include "ui/edit_box.h"
#include "ui/file_browser.h"
#include "ui/scroll.h"
#include "ui_test_support.h"

namespace {

using uitest::EventLog;
using uitest::UiTest;

// The stand-in file system: directory path -> its subdirectories and files.
struct Listing {
    std::vector<std::string> directories, files;
};
std::map<std::string, Listing> tree;
std::vector<std::string> asked;     // every path the browser asked about, in order
std::set<std::string> lockedFiles;  // directories whose files cannot be read

int32_t fill(const std::vector<std::string>& names, int32_t maximum,
             char (*out)[fileBrowserNameSize]) {
    int32_t n = 0;
    for (const std::string& name : names) {
        if (n == maximum) break;
        std::snprintf(out[n++], fileBrowserNameSize, "%s", name.c_str());
    }
    return n;
}

const FileBrowserHost host{
    [](const char* path, const char*) -> int32_t {
        asked.push_back(path);
        auto found = tree.find(path);
        return found == tree.end() ? -1 : static_cast<int32_t>(found->second.directories.size());
    },
    [](const char* path) -> int32_t {
        auto found = tree.find(path);
        if (found == tree.end() || lockedFiles.count(path)) return -1;
        return static_cast<int32_t>(found->second.files.size());
    },
    [](const char* path, int32_t maximum, char (*out)[fileBrowserNameSize], const char*) {
        return fill(tree[path].directories, maximum, out);
    },
    [](const char* path, int32_t maximum, char (*out)[fileBrowserNameSize]) {
        return fill(tree[path].files, maximum, out);
    },
};

class FileBrowserTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        tree.clear();
        asked.clear();
        lockedFiles.clear();
        tree["bots"] = {{"old", "new"}, {"hunter.c", "painter.c"}};
        tree["bots/old"] = {{}, {"first.c"}};
        tree["bots/old/"] = {{}, {"trailing.c"}};
        tree["home"] = {{"bots"}, {}};
        tree["many"] = {{}, {}};
        for (int i = 0; i < 30; ++i) tree["many"].files.push_back("f" + std::to_string(i) + ".c");
        browser = createFileBrowser(&pool, root, 100, 50, 600, 500, nullptr, host, "bots");
        ASSERT_NE(browser, nullptr);
        EXPECT_FALSE(browser->visible);
        browser->visible = 1;
        browser->makeModal();
        refreshFileBrowser(browser);
        log.watch(browser);
    }
    FileBrowserData* data() { return fileBrowserData(browser); }
    // Centre of entry i (no scrolling): the list starts 48 below the browser's top.
    void pressEntry(int i) { click(300, 50 + 48 + i * 38 + 19); }
    void press(UiObject* button) {
        UiPoint p = button->absolutePosition();
        click(p.x + 5, p.y + 5);
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (int i = 0; i < data()->count; ++i) {
            out.push_back(std::string(data()->entries[i].directory ? "d:" : "f:") +
                          data()->entries[i].name);
        }
        return out;
    }
    UiObject* browser = nullptr;
    EventLog log;
};

using Names = std::vector<std::string>;

TEST_F(FileBrowserTest, RefreshListsDirectoriesThenFilesEachByName) {
    EXPECT_EQ(names(), (Names{"d:new", "d:old", "f:hunter.c", "f:painter.c"}));
    // Case does not decide the order; names that differ only in case keep a fixed one.
    tree["mixed"] = {{"zeta", "Beta", "alpha", "_x"},
                     {"b.c", "Zed.c", "A.c", "a.c", "c10.c", "C1.c", "Ab.c"}};
    openFileBrowserPath(browser, "mixed");
    EXPECT_EQ(names(), (Names{"d:_x", "d:alpha", "d:Beta", "d:zeta", "f:A.c", "f:a.c", "f:Ab.c",
                              "f:b.c", "f:C1.c", "f:c10.c", "f:Zed.c"}));
    EXPECT_FALSE(data()->unreadable);
    UiObject* small = createFileBrowser(&pool, root, 0, 0, 10, 10, nullptr, host, "");
    EXPECT_EQ(small->width, 256.0f);
    EXPECT_EQ(small->height, 128.0f);
    refreshFileBrowser(small);
    frame();
}

TEST_F(FileBrowserTest, PressSelectsAndASecondPressOnADirectoryOpensIt) {
    pressEntry(2);
    EXPECT_TRUE(data()->entries[2].selected);
    EXPECT_STREQ(editText(data()->name), "hunter.c");
    pressEntry(1);
    EXPECT_FALSE(data()->entries[2].selected);
    EXPECT_TRUE(data()->entries[1].selected);
    EXPECT_EQ(names().size(), 4u);
    pressEntry(1);
    EXPECT_STREQ(editText(data()->address), "bots/old");
    EXPECT_EQ(names(), (Names{"f:first.c"}));
    // A press below the last entry selects nothing.
    pressEntry(5);
    EXPECT_FALSE(data()->entries[0].selected);
}

TEST_F(FileBrowserTest, AnAddressThatCannotBeReadShowsTheNotice) {
    // Pixels of the notice's colour inside the entry list.
    auto noticePixels = [&] {
        frame();
        int n = 0;
        for (int32_t y = 50 + 48 + 1; y < 550 - 96; ++y) {
            for (int32_t x = 100 + 8 + 1; x < 700 - 24; ++x) n += at(x, y) == data()->noticeColor;
        }
        return n;
    };
    EXPECT_EQ(noticePixels(), 0);
    // A missing directory, and one whose files cannot be read, show it and no entries.
    tree["locked"] = {{"inner"}, {"a.c"}};
    lockedFiles.insert("locked");
    for (const char* address : {"nowhere", "locked"}) {
        openFileBrowserPath(browser, address);
        EXPECT_TRUE(data()->unreadable) << address;
        EXPECT_EQ(data()->count, 0) << address;
        EXPECT_GT(noticePixels(), 50) << address;
        pressEntry(0);  // where the first entry would be: nothing to select
        EXPECT_STREQ(editText(data()->name), "") << address;
    }
    // A readable directory, empty or not, shows no notice.
    for (const char* address : {"bots", "empty"}) {
        tree["empty"] = {};
        openFileBrowserPath(browser, address);
        EXPECT_FALSE(data()->unreadable) << address;
        EXPECT_EQ(noticePixels(), 0) << address;
    }
}

TEST_F(FileBrowserTest, OpeningUnderAnAddressEndingInASlashAddsNoSecondOne) {
    openFileBrowserPath(browser, "home/");
    tree["home/"] = {{"bots"}, {}};
    refreshFileBrowser(browser);
    pressEntry(0);
    pressEntry(0);
    EXPECT_STREQ(editText(data()->address), "home/bots");
}

TEST_F(FileBrowserTest, BackCutsAtTheLastSeparatorAndGoReadsTheTypedAddress) {
    struct Case {
        const char* address;
        const char* after;
    } cases[] = {
        {"bots/old", "bots"},
        {"bots/old/", "bots"},
        {"c:\\bots\\old", "c:\\bots"},
        {"bots", "bots"},  // nothing to cut
    };
    for (const Case& c : cases) {
        openFileBrowserPath(browser, c.address);
        asked.clear();
        press(data()->back);
        EXPECT_STREQ(editText(data()->address), c.after) << c.address;
        if (std::strcmp(c.address, c.after) != 0) {
            ASSERT_EQ(asked.size(), 1u) << c.address;
            EXPECT_EQ(asked[0], c.after);
        }
    }
    // Typing into the address line and pressing Go->.
    setEditText(data()->address, "");
    UiPoint a = data()->address->absolutePosition();
    click(a.x + 10, a.y + 10);
    type("home");
    press(data()->go);
    EXPECT_EQ(names(), (Names{"d:bots"}));
    // Enter in the address line does the same.
    setEditText(data()->address, "bots/old");
    click(a.x + 10, a.y + 10);
    key(KeyEnter);
    EXPECT_EQ(names(), (Names{"f:first.c"}));
}

TEST_F(FileBrowserTest, OkRaisesExecuteAndCancelRaisesClosedBothEndingTheDialog) {
    pressEntry(3);
    std::string chosen;
    browser->addHandler(
        Execute,
        [](UiObject* o, UiEvent, void* user) {
            DynString path;
            path.init(o->pool);
            if (fileBrowserSelectedPath(o, path)) *static_cast<std::string*>(user) = path.text();
            path.free();
        },
        &chosen);
    press(data()->ok);
    EXPECT_EQ(chosen, "bots/painter.c");
    EXPECT_EQ(log.count(Execute), 1);
    EXPECT_EQ(data()->result, FileBrowserChosen);
    EXPECT_FALSE(browser->visible);
    EXPECT_FALSE(root->onModalPath);

    browser->visible = 1;
    browser->makeModal();
    press(data()->cancel);
    EXPECT_EQ(log.count(Closed), 1);
    EXPECT_EQ(data()->result, FileBrowserCancelled);
    EXPECT_FALSE(browser->visible || browser->onModalPath);
}

TEST_F(FileBrowserTest, SelectedPathPrefersTheNameLine) {
    DynString path;
    path.init(&pool);
    EXPECT_FALSE(fileBrowserSelectedPath(browser, path));
    pressEntry(1);  // a directory: the name line stays empty
    EXPECT_TRUE(fileBrowserSelectedPath(browser, path));
    EXPECT_STREQ(path.text(), "bots/old");
    setEditText(data()->name, "typed.c");
    EXPECT_TRUE(fileBrowserSelectedPath(browser, path));
    EXPECT_STREQ(path.text(), "bots/typed.c");
    path.free();
}

TEST_F(FileBrowserTest, ManyEntriesScrollWithTheWheelAndTheBar) {
    openFileBrowserPath(browser, "many");
    frame();
    ASSERT_TRUE(data()->scrollBar->visible);
    ScrollBarData* bar = scrollBarData(data()->scrollBar);
    // 30 entries of 38 in a list of 500 - 144 = 356.
    EXPECT_EQ(bar->maximum, 30 * 38 - 356);
    wheel(300, 200, -240);
    EXPECT_EQ(bar->value, 76);
    pressEntry(0);  // now shows entry 2 at the top
    EXPECT_TRUE(data()->entries[2].selected);
    wheel(300, 200, -1e12f);
    EXPECT_EQ(bar->value, bar->maximum);
    move(300, 50 + 48 + 5);
    EXPECT_TRUE(data()->entries[(bar->maximum + 5) / 38].hovered);
    frame();
}

TEST_F(FileBrowserTest, HostCountsBeyondTheTableAreCut) {
    tree["huge"] = {{}, {}};
    for (int i = 0; i < 1500; ++i) tree["huge"].files.push_back("n" + std::to_string(i));
    for (int i = 0; i < 10; ++i) tree["huge"].directories.push_back("d" + std::to_string(i));
    tree["huge"].files[3] = std::string(400, 'x');
    openFileBrowserPath(browser, "huge");
    EXPECT_EQ(data()->count, fileBrowserMaxEntries);
    EXPECT_TRUE(data()->entries[9].directory);
    EXPECT_FALSE(data()->entries[10].directory);
    // The overlong name is cut to its slot (it sorts last of the files taken).
    EXPECT_EQ(std::strlen(data()->entries[fileBrowserMaxEntries - 1].name), 259u);
    frame();
}

TEST_F(FileBrowserTest, DrawsItsEntriesInsideTheList) {
    move(300, 50 + 48 + 38 + 19);
    pressEntry(0);
    frame();
    // The selected entry's accent stripe and a tinted folder icon.
    EXPECT_EQ(at(100 + 8 + 2, 50 + 48 + 10), data()->accentColor);
    int folder = 0;
    for (int32_t y = 98; y < 136; ++y) {
        for (int32_t x = 120; x < 150; ++x) folder += at(x, y) == data()->folderColor;
    }
    EXPECT_GT(folder, 200);
    EXPECT_EQ(at(300, 50 + 48 + 38 + 5), data()->hoverColor);
}

}  // namespace
