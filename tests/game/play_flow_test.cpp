// A whole game played through the object tree with the events a player's mouse and keyboard
// make, against a real server on localhost: the ranking of the synchronised sample bots,
// observing one, a battle that moves, a bot loaded through the code browser, compiled,
// simulated and published, and the next synchronisation showing it.

#include <thread>

#include "contest/test_server.h"
#include "game/application.h"
#include "game/battle_page.h"
#include "game/game_fixture.h"
#include "game/join_page.h"
#include "game/rank_page.h"
#include "game/sync_object.h"
#include "ui/button.h"
#include "ui/file_browser.h"
#include "ui/list.h"
#include "ui/menu_bar.h"
#include "ui/message_box.h"
#include "ui/text_widgets.h"

namespace {

using gametest::GameFixture;

struct PlayFlow : GameFixture {
    gametest::TestServer server;

    void SetUp() override {
        GameFixture::SetUp();
        const gametest::fs::path database = dir / "served";
        gametest::fs::create_directories(database);
        const char* bots[] = {"hunter.qs", "painter.qs", "defender.qs"};
        for (int i = 0; i < 3; ++i) {
            ProgramRecord record;
            gametest::botRecord(record, bots[i], "samples");
            const std::string key = "sample" + std::to_string(i);
            record.setKey(key.c_str());
            record.seal();
            std::ofstream(database / key, std::ios::binary)
                .write(reinterpret_cast<const char*>(record.bytes), programRecordSize);
        }
        gametest::fs::create_directories(dir / "bots");
        gametest::fs::copy_file(gametest::fs::path(ORTIVEX_SOURCE_DIR) / "bots" / "walker.qs",
                                dir / "bots" / "walker.qs");
        ASSERT_TRUE(server.start(database.string()));
        ASSERT_TRUE(start(gametest::clientConfig(server.port()), true));
    }

    // Frames of 20 ms while the server's timers run too, until the synchronisation is idle.
    void synchronise() {
        SyncObjectData* sync = syncObjectData(app.clientSync);
        // Real time passes too: the client waits out the server's hold of its address by the
        // clock.
        for (int i = 0; i < 300; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            frame(20);
            server.tick(20);
            if (i > 2 && sync->sync.state == SyncIdle) break;
        }
        for (int i = 0; i < 20; ++i) frame(20);  // the notice closes
        // The server frees a client's slot shortly after its exchange.
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            server.tick(30);
        }
    }

    void clickMenu(int32_t i) {
        MenuItem* item = menuBarData(app.menuBar)->items;
        for (int32_t k = 0; k < i; ++k) item = item->next;
        click(item->x + item->width / 2.0f, item->y + item->height / 2.0f);
    }
    void clickObject(UiObject* object) {
        const UiPoint at = object->absolutePosition();
        click(at.x + object->width / 2, at.y + object->height / 2);
    }
    void typeInto(UiObject* field, const std::string& text) {
        UiObject* edit = labelledFieldData(field)->edit;
        const UiPoint at = edit->absolutePosition();
        click(at.x + edit->width - 5, at.y + 5);
        type(text);
    }
    std::vector<uint32_t> grab() {
        return std::vector<uint32_t>(screen().pixels, screen().pixels + 1200 * 800);
    }
};

TEST_F(PlayFlow, RankObserveBattleLoadCompileSimulatePublish) {
    // The client synchronises at once: the ranking holds the three samples.
    synchronise();
    clickMenu(1);
    synchronise();
    ASSERT_TRUE(app.rankPage->visible);
    RankPageData* rank = rankPageData(app.rankPage);
    ASSERT_EQ(listCount(rank->list), 3);
    frame();
    // The first row shows its medal in the rank column.
    EXPECT_GT(differing(13, 29 + 4, 13 + rank->medals[0].width, 29 + 48, 0xFF303030), 50);

    // Observe the first program, then fight the second on the battle page.
    click(400, 29 + 26);
    EXPECT_EQ(listData(rank->list)->selected, 0);
    clickObject(rank->observeButton);
    ASSERT_TRUE(app.battlePage->visible);
    EXPECT_STREQ(majorSlot().name().text, clientProgramTable()[0].name().text);
    BattlePageData* battle = battlePageData(app.battlePage);
    frame();
    click(900, kBattleListY + 52 + 26);
    EXPECT_NE(battle->results[1], 0);
    EXPECT_FALSE(battle->battle.finished);
    frame();
    const std::vector<uint32_t> before = grab();
    for (int i = 0; i < 50; ++i) frame(60);
    const std::vector<uint32_t> after = grab();
    int32_t changed = 0;
    for (int32_t y = 24; y < 24 + kBattleShownSide; ++y) {
        for (int32_t x = 10; x < 10 + kBattleShownSide; ++x) changed += before[y * 1200 + x] != after[y * 1200 + x];
    }
    EXPECT_GT(changed, 500);

    // Load walker.qs through the code browser, which opens on the bots directory.
    clickMenu(2);
    ASSERT_TRUE(app.joinPage->visible);
    JoinPageData* join = joinPageData(app.joinPage);
    frame();
    clickObject(bracketButtonData(join->loadButton)->button);
    UiObject* browser = join->codeBrowser;
    ASSERT_TRUE(browser->visible);
    EXPECT_TRUE(browser->modal);
    frame();
    FileBrowserData* files = fileBrowserData(browser);
    int32_t index = -1;
    for (int32_t i = 0; i < files->count; ++i) {
        if (std::string(files->entries[i].name) == "walker.qs") index = i;
    }
    ASSERT_GE(index, 0);
    const UiPoint at = browser->absolutePosition();
    click(at.x + 100, at.y + fileBrowserListTop + fileBrowserEntryHeight * index + 19);
    clickObject(files->ok);
    EXPECT_FALSE(browser->visible);
    EXPECT_STREQ(messageBoxData(join->messageBox)->text,
                 lookupText(app.language, "join.compile done"));
    EXPECT_GT(join->imageSize, 0u);
    pressOk(join->messageBox);

    // Name it and simulate it: the battle page opens with it as the major program.
    // The load named the program after its file; the player renames it.
    EXPECT_STREQ(fieldValue(join->nameField), "walker");
    typeInto(join->nameField, "\b\b\b\b\b\bmywalker");
    typeInto(join->authorField, "me");
    typeInto(join->keyField, "k1");
    clickObject(bracketButtonData(join->simulateButton)->button);
    ASSERT_TRUE(app.battlePage->visible);
    EXPECT_STREQ(majorSlot().name().text, "mywalker");
    EXPECT_EQ(battle->results[0], 0);  // cleared when the page is opened

    // Publish it; the next synchronisation shows it.
    clickMenu(2);
    frame();
    clickObject(bracketButtonData(join->joinButton)->button);
    // Soon after the last synchronisation: the page waits for the server under its notice.
    for (int i = 0; i < 300 && join->publishPending; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        frame(10);
        server.tick(10);
    }
    EXPECT_STREQ(messageBoxData(join->messageBox)->text,
                 lookupText(app.language, "join.publish succeeded"));
    pressOk(join->messageBox);
    EXPECT_TRUE(gametest::fs::exists(dir / "served" / "k1"));
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        server.tick(30);
    }
    clickMenu(1);
    synchronise();
    ASSERT_EQ(listCount(rank->list), 4);
    bool found = false;
    for (int32_t k = 0; k < 4; ++k)
        found |= std::string(clientProgramTable()[k].name().text) == "mywalker";
    EXPECT_TRUE(found);
}

}  // namespace
