// The battle page driven through the tree: choosing without a major or an opponent, a chosen
// battle's result and replay, the speed bar, long frames, observer mode with F8.

#include "game/battle_page.h"

#include "game/application.h"
#include "game/game_fixture.h"
#include "game/sync_object.h"
#include "ui/list.h"
#include "ui/message_box.h"
#include "ui/scroll.h"

namespace {

using gametest::GameFixture;

constexpr float kListX = 788;
constexpr float kListY = kBattleListY;

struct BattlePage : GameFixture {
    BattlePageData* page = nullptr;

    void SetUp() override {
        GameFixture::SetUp();
        ASSERT_TRUE(start(gametest::clientConfig(1)));
        page = battlePageData(app.battlePage);
        gametest::fillTableWithBots();
        showBattlePage(app);
        frame();
    }

    // Clicks list row k (the rows are 52 high from the list's top).
    void clickRow(int32_t k) { click(kListX + 100, kListY + 26 + 52.0f * k); }

    const char* shownMessage() { return messageBoxData(page->messageBox)->text; }
};

TEST_F(BattlePage, ListsEveryTableEntry) {
    EXPECT_EQ(listCount(page->list), 4);
    EXPECT_TRUE(app.battlePage->visible);
    EXPECT_FALSE(app.homePicture->visible);
}

TEST_F(BattlePage, ChoosingWithoutAMajorAsksForOne) {
    clickRow(0);
    EXPECT_TRUE(page->messageBox->visible);
    EXPECT_STREQ(shownMessage(), lookupText(app.language, "battle.select major"));
    EXPECT_TRUE(page->battle.finished);
}

TEST_F(BattlePage, ChoosingOutsideTheTableAsksForAnOpponent) {
    gametest::botRecord(majorSlot(), "painter.qs");
    chooseOpponent(app.battlePage, 4);
    EXPECT_STREQ(shownMessage(), lookupText(app.language, "battle.select opponent"));
    chooseOpponent(app.battlePage, -1);
    EXPECT_STREQ(shownMessage(), lookupText(app.language, "battle.select opponent"));
}

TEST_F(BattlePage, AChosenBattleIsFoughtThenReplayed) {
    gametest::botRecord(majorSlot(), "hunter.qs");
    clickRow(1);
    const int32_t result = page->results[1];
    EXPECT_GE(result, 1);
    EXPECT_LE(result, 3);
    EXPECT_FALSE(page->battle.finished);
    // The result is not told before the replay has reached the end.
    EXPECT_EQ(majorSlot().battles(), 0);
    EXPECT_EQ(page->battle.timePlayed(), 0);

    // The replay moves: the view differs between frames a few seconds of battle apart.
    frame(16);
    std::vector<uint32_t> before(screen().pixels, screen().pixels + 1200 * 800);
    for (int i = 0; i < 60; ++i) frame(50);
    int32_t changed = 0;
    for (int32_t y = 24; y < 24 + kBattleShownSide; ++y) {
        for (int32_t x = 10; x < 10 + kBattleShownSide; ++x) changed += before[y * 1200 + x] != pixel(x, y);
    }
    EXPECT_GT(changed, 100);

    // Playing it to the end gives the result already in the list.
    while (!page->battle.finished) frame(1000);
    EXPECT_EQ(page->battle.result, result);
    frame();
    EXPECT_EQ(majorSlot().battles(), 1);
    EXPECT_EQ(majorSlot().wins(), result == 1 ? 1 : 0);

    // The same entry again replays the same battle with the same result.
    chooseOpponent(app.battlePage, 1);
    EXPECT_EQ(page->results[1], result);
    EXPECT_EQ(majorSlot().battles(), 1);
}

TEST_F(BattlePage, TheSpeedBarScalesBattleTime) {
    gametest::botRecord(majorSlot(), "walker.qs");
    ScrollBarData* bar = scrollBarData(page->speedBar);
    EXPECT_EQ(bar->minimum, 1);
    EXPECT_EQ(bar->maximum, 20);
    bar->value = 20;
    page->speedBar->raise(UiEvent::withValue(ValueChanged, 20));
    EXPECT_EQ(page->speed, 20.0f);
    chooseOpponent(app.battlePage, 0);
    const int32_t played = page->battle.timePlayed();
    frame(50);  // 50 ms at speed 20: 1000 ms of battle, 20 world steps
    if (!page->battle.finished) {
        EXPECT_EQ(page->battle.timePlayed(), played + 1000);
    }
}

TEST_F(BattlePage, AFrameLongerThanASecondDoesNotAdvance) {
    gametest::botRecord(majorSlot(), "walker.qs");
    chooseOpponent(app.battlePage, 0);
    const int32_t played = page->battle.timePlayed();
    frame(1001);
    EXPECT_EQ(page->battle.timePlayed(), played);
    frame(1000);
    EXPECT_EQ(page->battle.timePlayed(), played + 1000);
}

TEST_F(BattlePage, F8TogglesObserverModeWhichStartsRandomBattles) {
    key(kObserverKey);
    EXPECT_TRUE(page->observer.on);
    EXPECT_STREQ(shownMessage(), "Observer Mode On");
    EXPECT_TRUE(page->battle.finished);
    frame(1000);
    frame(1000);
    frame(1000);
    EXPECT_TRUE(page->battle.finished);
    frame(600);  // 3.6 s after the last battle: a new one between two table entries
    EXPECT_FALSE(page->battle.finished);
    EXPECT_TRUE(majorProgramSet());
    key(kObserverKey);  // the message takes all input until OK
    EXPECT_TRUE(page->observer.on);
    pressOk(page->messageBox);
    EXPECT_FALSE(page->messageBox->visible);
    key(kObserverKey);
    EXPECT_FALSE(page->observer.on);
    EXPECT_STREQ(shownMessage(), "Observer Mode Off");
    key(120);  // any other key changes nothing
    EXPECT_FALSE(page->observer.on);
}

TEST_F(BattlePage, ObserverModeNeedsTwoPrograms) {
    std::memset(static_cast<void*>(&clientProgramTable()[1]), 0, sizeof(ProgramRecord) * 3);
    key(kObserverKey);
    for (int i = 0; i < 10; ++i) frame(1000);
    EXPECT_TRUE(page->battle.finished);
}

TEST_F(BattlePage, AnOpponentThatCannotLoadLosesAtOnce) {
    gametest::botRecord(majorSlot(), "walker.qs");
    ProgramRecord& broken = clientProgramTable()[2];
    const uint8_t garbage[64] = {1, 2, 3, 4, 5, 6, 7, 8};
    broken.setImage(garbage, sizeof garbage);
    chooseOpponent(app.battlePage, 2);
    EXPECT_EQ(page->results[2], ResultWin);
    EXPECT_EQ(majorSlot().wins(), 1);
}

TEST_F(BattlePage, RowsShowTheResultInItsColour) {
    gametest::botRecord(majorSlot(), "hunter.qs");
    for (int32_t k = 0; k < 4; ++k) {
        chooseOpponent(app.battlePage, k);
        key(kSkipToEndKey);
    }
    frame();
    const uint32_t colors[] = {0, 0xFF00FF00, 0xFF0000FF, 0xFF00FFFF};
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t r = page->results[k];
        ASSERT_GE(r, 1);
        const int32_t top = static_cast<int32_t>(kListY) + 52 * k + 1;
        EXPECT_GT(matching(788 + 76, top, 1199, top + 50, colors[r]), 0) << "row " << k;
    }
}

}  // namespace
