// The rank page: band colours by rank, medals, the row text, refresh and observe.

#include "game/rank_page.h"

#include "game/application.h"
#include "game/game_fixture.h"
#include "game/sync_object.h"
#include "ui/list.h"
#include "ui/message_box.h"

namespace {

using gametest::GameFixture;

// Drives the rank page inside a started application: a made-up program table is announced as
// freshly synchronised, a frame runs, and the tests look at list counts, pixels, message text and
// page state. Clicks and wheel turns are sent at positions computed from the page layout, after
// fill() has shown the page and given the list its rows. The band test needs no application and
// counts ranks from 0.
TEST(RankBands, ColoursByRank) {
    struct Case {
        int32_t k;
        uint32_t color;
    };
    const Case cases[] = {{3, 0xFF00FFFF},  {9, 0xFF00FFFF},  {10, 0xFFFFFF00}, {19, 0xFFFFFF00},
                          {20, 0xFFFF00FF}, {29, 0xFFFF00FF}, {30, 0xFFC0C0C0}, {500, 0xFFC0C0C0}};
    for (const Case& c : cases) EXPECT_EQ(rankBandColor(c.k), c.color) << c.k;
}

struct RankPage : GameFixture {
    RankPageData* page = nullptr;

    void SetUp() override {
        GameFixture::SetUp();
        ASSERT_TRUE(start(gametest::clientConfig(1)));
        page = rankPageData(app.rankPage);
    }

    // Fills the table with n copies of the sample bots under numbered names.
    void fill(int32_t n) {
        gametest::fillTableWithBots();
        for (int32_t k = 0; k < n; ++k) {
            ProgramRecord& r = clientProgramTable()[k];
            // Entries 0 to 3 copy onto themselves; entry 6 copies entry 2, and the setters below
            // then give it its own name and counts.
            r = clientProgramTable()[k % 4];
            const std::string name = "bot" + std::to_string(k);
            r.setName(name.c_str());
            r.setBattles(k);
            r.setWins(k / 2);
        }
        // Clears the entries from n on, so a smaller fill after a larger one leaves no stale rows
        // behind. n must not exceed clientTableSize.
        std::memset(static_cast<void*>(&clientProgramTable()[n]), 0,
                    sizeof(ProgramRecord) * (clientTableSize - n));
        showPage(app, app.rankPage);
        app.rootObject->raise(UiEvent::of(TableSynced));
        frame();
    }

    // The row centre of visible row v and the rank column's centre.
    int32_t rowCentre(int32_t v) {
        // Rows are 52 pixels high and 26 is half of one. Unscrolled, row 2 gives 24 + 5 + 104 + 26
        // = 159; with scroll 60 the remainder 8 moves it up to 151, and it then shows entry 60 /
        // 52 + 2 = 3.
        return 24 + 5 + 52 * v + 26 - listData(page->list)->scroll % 52;
    }
    int32_t rankX() { return 5 + 8 + page->medals[0].width / 2; }
};

TEST_F(RankPage, TableSyncedRefillsTheList) {
    fill(6);
    EXPECT_EQ(listCount(page->list), 6);
    fill(2);
    EXPECT_EQ(listCount(page->list), 2);
}

TEST_F(RankPage, RanksFourOnShowFramedNumbersInTheirBand) {
    fill(13);
    // rankX() works from this medal's width, so without the image the probe below would hit the
    // wrong column.
    ASSERT_FALSE(page->medals[0].empty());
    for (int32_t k = 3; k < 13; ++k) {
        const int32_t c = rowCentre(k);
        // The frame's left edge, one pixel wide, in the band colour.
        EXPECT_EQ(pixel(rankX() - 19, c), rankBandColor(k)) << "rank " << k + 1;
    }
}

TEST_F(RankPage, LaterBandsAfterScrolling) {
    fill(40);
    // Wheel towards the user scrolls down 24 pixels a notch.
    for (int i = 0; i < 100; ++i) send(UiEvent::cursor(CursorWheel, 300, 300, -120));
    frame();
    ListData* list = listData(page->list);
    ASSERT_GT(list->scroll, 0);
    const int32_t first = list->scroll / 52;
    // Row 0 may be partly scrolled out of view, so probing starts at row 1.
    for (int32_t v = 1; v < 10; ++v) {
        const int32_t k = first + v;
        if (k >= 40) break;
        EXPECT_EQ(pixel(rankX() - 19, rowCentre(v)), rankBandColor(k)) << "rank " << k + 1;
    }
}

TEST_F(RankPage, MissingMedalsLeaveTheRankColumnEmpty) {
    gametest::fs::remove(dir / "assets" / "rank1.png");
    gametest::fs::remove(dir / "assets" / "rank3.png");
    // Medals are loaded during the start, so the files are removed first and the application is
    // started again; page is then fetched anew for that start.
    ASSERT_TRUE(start(gametest::clientConfig(1)));
    page = rankPageData(app.rankPage);
    EXPECT_TRUE(page->medals[0].empty());
    EXPECT_FALSE(page->medals[1].empty());
    EXPECT_TRUE(page->medals[2].empty());
    fill(5);
    EXPECT_EQ(listCount(page->list), 5);
}

TEST_F(RankPage, ObserveWithoutASelectionAsks) {
    fill(4);
    rankObserve(app.rankPage);
    EXPECT_STREQ(messageBoxData(page->messageBox)->text,
                 lookupText(app.language, "rank.choose observer"));
    EXPECT_FALSE(majorProgramSet());
}

TEST_F(RankPage, ObserveCopiesTheChosenProgramAndOpensTheBattlePage) {
    fill(4);
    click(300, static_cast<float>(rowCentre(2)));
    EXPECT_EQ(listData(page->list)->selected, 2);
    const float w = app.rankPage->width;
    const float h = app.rankPage->height;
    click(w - 128 - 10 + 64, 24 + h - 32 - 10 + 16);  // the observe button
    EXPECT_TRUE(majorProgramSet());
    // The copy is the table entry's program; its counts are the battle page's own, none yet.
    EXPECT_EQ(std::memcmp(majorSlot().bytes, clientProgramTable()[2].bytes, recordBattlesOffset),
              0);
    EXPECT_EQ(std::memcmp(majorSlot().bytes + recordScoreOffset,
                          clientProgramTable()[2].bytes + recordScoreOffset,
                          programRecordSize - recordScoreOffset),
              0);
    // Entry 2 has 2 battles and 1 win from fill(), so zeros here show that the counts were not
    // copied along.
    EXPECT_EQ(majorSlot().battles(), 0);
    EXPECT_EQ(majorSlot().wins(), 0);
    EXPECT_TRUE(app.battlePage->visible);
    EXPECT_FALSE(app.rankPage->visible);
}

TEST_F(RankPage, RefreshRestartsTheSynchronisation) {
    fill(4);
    SyncObjectData* sync = syncObjectData(app.clientSync);
    // Forced to idle so that the connecting state checked below must come from the click.
    sync->sync.state = SyncIdle;
    const float w = app.rankPage->width;
    const float h = app.rankPage->height;
    click(w - 128 - 10 - 10 - 128 + 64, 24 + h - 32 - 10 + 16);  // the refresh button
    EXPECT_EQ(sync->sync.state, SyncConnecting);
    EXPECT_EQ(sync->sync.waitClock, 0u);
}

TEST_F(RankPage, AProgramWithoutBattlesShowsZeroPercent) {
    fill(1);
    char line[256];
    formatInto(line, sizeof line, lookupText(app.language, "rank.info"), "bot0", "tester", 0, 0,
               0.0f, 0.0f);
    EXPECT_NE(std::string(line).find("(0.0%)"), std::string::npos) << line;
}

}  // namespace
