// Application initialisation in its play directory: what is shown at the end, the lines of a
// failing step, the sound-enabled reference, the menu's page switches and the home picture.

#include "game/application.h"

#include "contest/test_server.h"
#include "game/game_fixture.h"
#include "game/home_page.h"
#include "game/server_page.h"
#include "game/sync_object.h"
#include "ui/console.h"
#include "ui/menu_bar.h"
#include "ui/text_widgets.h"

namespace {

using gametest::GameFixture;

// recordAddress receives nothing but the URL, so it leaves its result in this file-level variable.
// A test must clear it before the click it wants to observe, or an address from earlier could
// satisfy the comparison.
std::string openedAddress;
bool recordAddress(const char* url) {
    openedAddress = url;
    return true;
}

struct ApplicationStart : GameFixture {
    // The centre of menu item i.
    UiPoint itemCentre(int32_t i) {
        // The items form a linked list, so item i is reached by following next i times from the
        // head. Nothing checks for the end of the list: i must be below the item count, which is 5
        // here.
        MenuItem* item = menuBarData(app.menuBar)->items;
        for (int32_t k = 0; k < i; ++k) item = item->next;
        return UiPoint{item->x + item->width / 2.0f, item->y + item->height / 2.0f};
    }
    void clickItem(int32_t i) {
        const UiPoint at = itemCentre(i);
        click(at.x, at.y);
    }
    // The order is that of the menu items: MenuItemsSwitchPages uses one index both for the item
    // it clicks and for the page it expects.
    std::vector<UiObject*> pages() {
        return {app.homePicture, app.rankPage, app.joinPage, app.battlePage, app.serverPage};
    }
    // Compares both ways, so the shown page must be visible and the other four hidden. Passing an
    // object that is not in pages() would require all five to be hidden.
    void expectOnlyVisible(UiObject* shown) {
        for (UiObject* page : pages()) EXPECT_EQ(page->visible != 0, page == shown);
    }
};

TEST_F(ApplicationStart, EndsWithTheMenuAndTheHomePicture) {
    ASSERT_TRUE(start(gametest::clientConfig(1)));
    EXPECT_TRUE(app.menuBar->visible);
    expectOnlyVisible(app.homePicture);
    ASSERT_NE(app.clientSync, nullptr);
    EXPECT_EQ(soundEnabled, app.mixer);
    EXPECT_EQ(menuBarData(app.menuBar)->count, 5);
    EXPECT_EQ(app.serverPool.size, 0x4000000u);
    // The home picture is drawn below the menu bar.
    frame();
    EXPECT_GT(differing(0, 30, 1199, 799, 0xFF303030), 100000);
}

TEST_F(ApplicationStart, EachFailingStepSaysSo) {
    struct Case {
        const char* file;
        const char* line;
    };
    // The expected lines are compared whole. The two sound files are reported without their
    // directory, the other three with it.
    const Case cases[] = {{"assets/language.json", "assets/language.json error\n"},
                          {"assets/config.json", "assets/config.json error\n"},
                          {"assets/gbk_18.qnf", "assets/gbk_18.qnf missing\n"},
                          {"assets/fire.wav", "fire.wav missing\n"},
                          {"assets/explosion.wav", "explosion.wav missing\n"}};
    const std::string config = gametest::clientConfig(1);
    for (const Case& c : cases) {
        writeFile("assets/config.json", config);
        // Copying over the whole directory restores the file that the previous case removed, so
        // the cases don't add up. It can also replace config.json, which is why the settings are
        // written again after it and the removal comes last.
        gametest::fs::copy(
            gametest::fs::path(ORTIVEX_BIN_DIR) / "assets", dir / "assets",
            gametest::fs::copy_options::recursive | gametest::fs::copy_options::overwrite_existing);
        writeFile("assets/config.json", config);
        gametest::fs::remove(dir / c.file);
        testing::internal::CaptureStdout();
        // Rebuilds the application in the same storage, so each case starts from a freshly
        // constructed object while app keeps its address. The two lines belong together: without
        // the second, the fixture would later destroy an object that no longer exists.
        app.~Application();
        new (&app) Application;
        EXPECT_FALSE(initialiseApplication(app)) << c.file;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

TEST_F(ApplicationStart, UnreadableSettingsFailToo) {
    // The settings file exists this time but cannot be parsed, and the line is the same as for a
    // missing one.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(start("{ not json"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "assets/config.json error\n");
}

TEST_F(ApplicationStart, NoServerAddressEndsStart) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(start(R"({"server": {"listen": 5}})"));
    // The text is dropped on purpose, but the call is still needed: it ends the capture, and
    // GoogleTest allows one stdout capture at a time.
    testing::internal::GetCapturedStdout();
}

TEST_F(ApplicationStart, ServerEnableWrittenAsTextIsNoServer) {
    // The text "true" is not the JSON boolean, so the application starts as a client: it has
    // sound, and its server page stays inactive.
    ASSERT_TRUE(start(R"({"server": {"enable": "true", "ip": "127.0.0.1", "listen": 1}})"));
    EXPECT_FALSE(applicationIsServer(app));
    EXPECT_EQ(soundEnabled, app.mixer);
    EXPECT_FALSE(app.serverPage->active);
    ConsoleData* console = consoleData(serverPageData(app.serverPage)->console);
    ASSERT_EQ(console->lines.count, 1);
}

TEST_F(ApplicationStart, VsyncIsOnUnlessTheSettingIsFalse) {
    const struct Case {
        // Spliced into the settings after existing members, hence the leading comma. The empty
        // text leaves the window section out altogether.
        const char* extra;
        bool vsync;
    } cases[] = {
        {"", true},
        {R"(, "window": {"vsync": true})", true},
        {R"(, "window": {"vsync": false})", false},
        {R"(, "window": {"vsync": "false"})", true},  // only the JSON boolean turns it off
        {R"(, "window": {})", true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(start(gametest::clientConfig(1, c.extra))) << c.extra;
        EXPECT_EQ(applicationWantsVsync(app), c.vsync) << c.extra;
    }
}

TEST_F(ApplicationStart, AServerOpensNoSoundAndRunsItsServer) {
    // A port that was free a moment ago.
    gametest::TestServer probe;
    ASSERT_TRUE(probe.start((dir / "probe").string()));
    const int32_t port = probe.port();
    // The port is read before the probe goes, and the probe must be gone before the application
    // can listen on that port. Clearing the pointer keeps the destroyed server from being used
    // again.
    serverDestroy(probe.server);
    probe.server = nullptr;
    ASSERT_TRUE(
        start(R"({"server": {"enable": true, "ip": "127.0.0.1", "version": "v", "listen": )" +
              std::to_string(port) + R"(}, "keys": [{"key": "k1"}]})"));
    EXPECT_TRUE(applicationIsServer(app));
    EXPECT_EQ(soundEnabled, nullptr);
    ServerPageData* server = serverPageData(app.serverPage);
    ASSERT_NE(server->server, nullptr);
    EXPECT_TRUE(server->server->listening);
    EXPECT_TRUE(app.serverPage->active);
    // Without a window the console's lines also go to standard output.
    app.consoleToStandardOutput = true;
    testing::internal::CaptureStdout();
    frame();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("server running...\n"), std::string::npos) << printed;
    ConsoleData* console = consoleData(server->console);
    bool running = false;
    for (int32_t i = 0; i < console->lines.count; ++i) {
        auto* line = static_cast<ConsoleLine*>(console->lines.at(i));
        // Any console line may match, so other messages before or after it do not matter.
        running |= std::string(textBlockData(line->block)->text.text()) == "server running...";
    }
    EXPECT_TRUE(running);
    serverDestroy(server->server);
    server->server = nullptr;
}

TEST_F(ApplicationStart, MenuItemsSwitchPages) {
    ASSERT_TRUE(start(gametest::clientConfig(1)));
    frame();
    const std::vector<UiObject*> order = pages();
    // Home is already showing at the start, so it is visited after the other four, when a click
    // really has to bring it back. The last 3 returns to a page that was shown and hidden before.
    for (int32_t i : {1, 2, 3, 4, 0, 3}) {
        clickItem(i);
        expectOnlyVisible(order[i]);
    }
}

TEST_F(ApplicationStart, TheRankItemRestartsTheSynchronisation) {
    ASSERT_TRUE(start(gametest::clientConfig(1)));
    SyncObjectData* sync = syncObjectData(app.clientSync);
    // Both values are set away from what the click should produce, so the checks cannot pass on
    // what the start left behind.
    sync->sync.state = SyncIdle;
    sync->sync.waitClock = 400;
    clickItem(1);
    EXPECT_EQ(sync->sync.state, SyncConnecting);
    EXPECT_EQ(sync->sync.waitClock, 0u);
}

TEST_F(ApplicationStart, TheHomePictureOpensTheLanguageGuide) {
    ASSERT_TRUE(start(gametest::clientConfig(1)));
    // Replaced before the click, so the address is recorded here instead of being opened.
    app.openUrl = recordAddress;
    openedAddress.clear();
    click(600, 400);
    EXPECT_EQ(openedAddress, "file://" + dir.string() + "/docs/quarnscript.md");
    EXPECT_EQ(homePictureOpenCount(app.homePicture), 1);
    click(600, 10);  // the menu bar, not the picture
    EXPECT_EQ(homePictureOpenCount(app.homePicture), 1);
}

TEST_F(ApplicationStart, TheHomeAddressIsASetting) {
    ASSERT_TRUE(start(gametest::clientConfig(1, R"(, "home": {"url": "https://example.org/"})")));
    char address[256];
    homeAddress(app, address, sizeof address);
    EXPECT_STREQ(address, "https://example.org/");
}

TEST_F(ApplicationStart, AMissingTextKeyShowsNothing) {
    ASSERT_TRUE(start(gametest::clientConfig(1)));
    EXPECT_STREQ(lookupText(app.language, "menu.nothing"), "");
    // The first item's text remains but the second's is gone, so the second start must give that
    // item an empty text, not a null one. The frames afterwards check that such a menu can still
    // be drawn.
    writeFile("assets/language.json", R"({"menu": {"match": "Home"}})");
    ASSERT_TRUE(start(gametest::clientConfig(1)));
    EXPECT_STREQ(menuBarData(app.menuBar)->items->next->text, "");
    frames(3);
}

}  // namespace
