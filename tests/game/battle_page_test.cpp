// The battle page driven through the tree: choosing without a major or an opponent, a chosen
// battle's result and replay, the speed bar, long frames, observer mode with F8.

#include "game/battle_page.h"

#include <memory>
#include <vector>

#include "battle/contestant.h"
#include "game/application.h"
#include "game/battle_timeline.h"
#include "game/game_fixture.h"
#include "game/join_page.h"
#include "game/offline_bots.h"
#include "game/page_drawing.h"
#include "game/sync_object.h"
#include "graphics/text_align.h"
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

// A row whose name and author are far too long for it ends in "..." inside the row's room
// (the list's width less the picture and a margin) instead of running past the list.
TEST_F(BattlePage, ALongRowIsCutInsideTheList) {
    const int32_t rowLeft = 788;
    const int32_t room = 402 - 80;
    const int32_t textEnd = rowLeft + 76 + room;
    const int32_t top = static_cast<int32_t>(kListY) + 1;
    // Row 0 with its short text ("hunter by tester"), right of the room.
    std::vector<uint32_t> before;
    for (int32_t y = top; y < top + 50; ++y) {
        for (int32_t x = textEnd + 1; x < screen().width; ++x) before.push_back(pixel(x, y));
    }
    const std::string wide(31, 'W');
    clientProgramTable()[0].setName(wide.c_str());
    clientProgramTable()[0].setAuthor(wide.c_str());
    refillBattleList(app.battlePage);
    frame();
    // The long text fills its room and not one column more.
    EXPECT_GT(differing(textEnd - 60, top, textEnd, top + 50, pixel(textEnd, top)), 0);
    size_t k = 0;
    for (int32_t y = top; y < top + 50; ++y) {
        for (int32_t x = textEnd + 1; x < screen().width; ++x) {
            ASSERT_EQ(pixel(x, y), before[k++]) << x << ", " << y;
        }
    }
    char cut[kPageLineSize];
    const std::string line = wide + " by " + wide;
    fitPageText(&app.font, line.c_str(), room, cut, kPageLineSize);
    EXPECT_EQ(std::string(cut).substr(std::strlen(cut) - 3), "...");
}

}  // namespace

namespace {

using gametest::GameFixture;
namespace fs = std::filesystem;

struct BattleReplayPage : GameFixture {
    BattlePageData* page = nullptr;
    void SetUp() override {
        GameFixture::SetUp();
        ASSERT_TRUE(start(gametest::clientConfig(1)));
        page = battlePageData(app.battlePage);
        gametest::fillTableWithBots();
        showBattlePage(app);
        frame();
    }
    void clickRow(int32_t k) { click(788 + 100, kBattleListY + 26 + 52.0f * k); }
    void clickButton(UiObject* button) {
        const UiPoint at = button->absolutePosition();
        click(at.x + button->width / 2, at.y + button->height / 2);
    }
    int32_t position() { return replayPosition(page->replay); }
    // A battle with results of the last major: walker fought two entries to their ends.
    void fightTwo() {
        gametest::botRecord(majorSlot(), "walker.qs");
        for (int32_t k : {0, 1}) {
            clickRow(k);
            key(kSkipToEndKey);
        }
        frame();
        ASSERT_EQ(majorSlot().battles(), 2);
    }
    void expectCleared() {
        for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(page->revealed[k], 0) << k;
        EXPECT_EQ(page->results[0], ResultNone);
        EXPECT_EQ(page->results[1], ResultNone);
        EXPECT_EQ(majorSlot().battles(), 0);
        EXPECT_EQ(majorSlot().wins(), 0);
        EXPECT_EQ(listData(page->list)->selected, -1);
    }
};

TEST_F(BattleReplayPage, BeforeTheFirstBattleTheViewShowsTheEmptyMap) {
    // The grid's lines (every 48 pixels of the battle, 45 of the shown view) on white.
    EXPECT_EQ(pixel(10 + 45, 24 + 100), 0xFF000000u);
    EXPECT_EQ(pixel(10 + 100, 24 + 45), 0xFF000000u);
    EXPECT_EQ(pixel(10 + 20, 24 + 20), 0xFFFFFFFFu);
}

TEST_F(BattleReplayPage, SpacePausesArrowsStepAndTheEndRevealsTheResult) {
    gametest::botRecord(majorSlot(), "painter.qs");
    clickRow(2);  // defender: the whole 256 seconds
    frames(10, 50);
    const int32_t playing = position();
    EXPECT_EQ(playing, 10);
    EXPECT_EQ(page->revealed[2], 0);
    key(kPauseKey);
    frames(10, 50);
    EXPECT_EQ(position(), playing);
    key(kStepForwardKey);
    EXPECT_EQ(position(), playing + 1);
    key(kStepBackKey);
    key(kStepBackKey);
    EXPECT_EQ(position(), playing - 1);
    clickButton(page->forwardButton);
    EXPECT_EQ(position(), playing);
    clickButton(page->backButton);
    EXPECT_EQ(position(), playing - 1);
    clickButton(page->pauseButton);  // plays on
    frames(2, 50);
    EXPECT_EQ(position(), playing + 1);
    key(kPauseKey);
    EXPECT_TRUE(page->replay.paused);
    // To the end: the result is told, in the list and in the counts.
    EXPECT_EQ(majorSlot().battles(), 0);
    clickButton(page->endButton);
    frame();
    EXPECT_TRUE(page->battle.finished);
    EXPECT_EQ(page->revealed[2], 1);
    EXPECT_EQ(majorSlot().battles(), 1);
    // The end panel stays while the end is shown: its dark fill over the view's centre.
    EXPECT_GT(matching(200, 350, 500, 450, 0xFF000000u) +
                  differing(200, 350, 500, 450, 0xFFFFFFFFu),
              20000);
}

TEST_F(BattleReplayPage, TheTimelineSeeksWherePressedAndDragged) {
    gametest::botRecord(majorSlot(), "painter.qs");
    clickRow(2);
    frames(3, 50);
    const float y = kTimelineY + kTimelineHeight / 2.0f;
    click(kTimelineX + 360, y);
    EXPECT_TRUE(page->replay.paused);
    EXPECT_EQ(position(), timelineStepAt(kBattleShownSide, 360));
    send(UiEvent::cursor(CursorDown, kTimelineX + 100, y));
    send(UiEvent::cursor(CursorDrag, kTimelineX + 200, y));
    EXPECT_EQ(position(), timelineStepAt(kBattleShownSide, 200));
    send(UiEvent::cursor(CursorUp, kTimelineX + 200, y));
    send(UiEvent::cursor(CursorDrag, kTimelineX + 300, y));
    EXPECT_EQ(position(), timelineStepAt(kBattleShownSide, 200));
    frame();
    // The marks of the battle's shots sit in the sides' colours at their steps.
    for (int32_t k = 0; k < page->replay.whole.count; ++k) {
        const BattleEvent& e = page->replay.whole.events[k];
        if (e.kind != BattleEventShot) continue;
        const int32_t column = kTimelineX + timelineColumnOf(kBattleShownSide, e.step);
        const int32_t row = e.side == 1 ? kTimelineY + 3 : kTimelineY + kTimelineHeight - 4;
        EXPECT_EQ(pixel(column, row), e.side == 1 ? sideColor1 : sideColor2) << e.step;
    }
}

TEST_F(BattleReplayPage, SpoilersShowTheResultAtOnce) {
    ASSERT_TRUE(start(gametest::clientConfig(1, R"(, "battle": {"spoilers": true})")));
    page = battlePageData(app.battlePage);
    gametest::fillTableWithBots();
    showBattlePage(app);
    gametest::botRecord(majorSlot(), "painter.qs");
    clickRow(2);
    EXPECT_EQ(page->revealed[2], 1);
    EXPECT_EQ(majorSlot().battles(), 1);
    EXPECT_FALSE(page->battle.finished);
}

TEST_F(BattleReplayPage, ANewMajorClearsTheResultsOfThePreviousOne) {
    // Observe: the rank page's copy of a table entry.
    fightTwo();
    majorSlot() = clientProgramTable()[3];
    send(UiEvent::of(ObserveRequest));
    expectCleared();
    EXPECT_FALSE(page->replay.ready);
    frame();
    EXPECT_EQ(pixel(10 + 45, 24 + 100), 0xFF000000u);  // the empty map, not the old battle

    // Simulate: the join page's own program.
    fightTwo();
    send(UiEvent::of(SimulateRequest));
    expectCleared();

    // Observer mode: each pick is a new major, and its battle starts from the beginning.
    for (int32_t k = 0; k < 4; ++k) clientProgramTable()[k].setBattles(6);  // a scoring run's
    fightTwo();
    key(kObserverKey);
    pressOk(page->messageBox);
    key(kSkipToEndKey);
    for (int i = 0; i < 4; ++i) frame(1000);
    expectCleared();
    EXPECT_TRUE(page->replay.ready);
    EXPECT_LT(position(), 40);
    EXPECT_TRUE(page->serverBattle);  // two table records with their stored seeds
}

TEST_F(BattleReplayPage, TheLabelSaysWhetherTheServerPlayedTheBattle) {
    // Table entries no scoring run has played (battles 0, seeds 0): a fresh simulation, and no
    // server's battle to offer.
    majorSlot() = clientProgramTable()[0];
    send(UiEvent::of(ObserveRequest));
    clickRow(1);
    EXPECT_FALSE(page->serverBattle);
    gametest::botRecord(majorSlot(), "hunter.qs");
    send(UiEvent::of(SimulateRequest));
    clickRow(1);
    EXPECT_FALSE(page->serverBattle);
    EXPECT_FALSE(page->serverButton->visible);

    // As a scoring run of the four left them: battles played, each with its seed.
    for (int32_t k = 0; k < 4; ++k) {
        clientProgramTable()[k].setSeed(1000u + k);
        clientProgramTable()[k].setBattles(6);
    }
    // One scored, the other published since: still not a battle the server played.
    clientProgramTable()[2].setBattles(0);
    majorSlot() = clientProgramTable()[0];
    send(UiEvent::of(ObserveRequest));
    clickRow(2);
    EXPECT_FALSE(page->serverBattle);
    // Observe a table entry: both records as the server scored them.
    majorSlot() = clientProgramTable()[0];
    send(UiEvent::of(ObserveRequest));
    clickRow(1);
    EXPECT_TRUE(page->serverBattle);
    EXPECT_EQ(page->side1.seed(), 1000u);
    EXPECT_EQ(page->side2.seed(), 1001u);
    EXPECT_FALSE(page->serverButton->visible);

    // The same program simulated from the join page (seed 0): a fresh simulation, and the
    // server's battle one button away.
    gametest::botRecord(majorSlot(), "hunter.qs");
    send(UiEvent::of(SimulateRequest));
    clickRow(1);
    EXPECT_FALSE(page->serverBattle);
    EXPECT_EQ(page->side1.seed(), 0u);
    ASSERT_TRUE(page->serverButton->visible);
    frame();
    clickButton(page->serverButton);
    EXPECT_TRUE(page->serverBattle);
    EXPECT_EQ(page->side1.seed(), 1000u);
    EXPECT_EQ(page->current, 1);
}

TEST_F(BattleReplayPage, WithoutATableTheBotsFolderIsOffered) {
    std::memset(static_cast<void*>(clientProgramTable()), 0, sizeof(ProgramRecord) * 4);
    forgetOfflineBots();
    fs::create_directories(dir / "bots");
    fs::copy(fs::path(ORTIVEX_SOURCE_DIR) / "bots" / "walker.qs", dir / "bots" / "walker.qs");
    writeFile("bots/broken.qs", "#name \"main\"\nexport void main() { nonsense }\n");
    showBattlePage(app);
    ASSERT_TRUE(page->offline);
    ASSERT_EQ(listCount(page->list), 2);
    EXPECT_STREQ(offlineBotTable()[0].name().text, "broken");
    EXPECT_STRNE(offlineBotReason(0), "");
    EXPECT_STREQ(offlineBotReason(1), "");
    gametest::botRecord(majorSlot(), "hunter.qs");
    clickRow(0);  // the one that does not build says why
    EXPECT_TRUE(page->messageBox->visible);
    EXPECT_STREQ(messageBoxData(page->messageBox)->text, offlineBotReason(0));
    pressOk(page->messageBox);
    clickRow(1);
    EXPECT_TRUE(page->replay.ready);
    EXPECT_FALSE(page->serverBattle);
    EXPECT_STREQ(page->side2.name().text, "walker");
    forgetOfflineBots();
}

// Before any battle, and once a new major has cleared the shown one, the page tells the time
// and the painted tiles of no battle: nothing played, nothing painted.
TEST_F(BattleReplayPage, WithoutABattleTheTimeAndTilesAreZero) {
    // The line as the page draws it, drawn again over the page's background at its place.
    auto drawnAs = [this](int32_t x, int32_t width, const char* key, auto... values) {
        const int32_t y1 = 152;
        const int32_t y2 = 175;
        std::vector<uint32_t> before;
        for (int32_t y = y1; y <= y2; ++y) {
            for (int32_t x0 = x; x0 < x + width; ++x0) before.push_back(pixel(x0, y));
        }
        screen().fillRaw(x, y1, x + width - 1, y2, 0xFF303030);
        drawPageLine(screen(), &app.font, x, y1, alignTopLeft, 0xFFC0C0C0,
                     lookupText(app.language, key), values...);
        size_t k = 0;
        int32_t same = 0;
        for (int32_t y = y1; y <= y2; ++y) {
            for (int32_t x0 = x; x0 < x + width; ++x0) same += before[k++] == pixel(x0, y);
        }
        frame();  // the page as it was
        return same == width * (y2 - y1 + 1);
    };
    auto expectNothingPlayed = [&] {
        EXPECT_TRUE(drawnAs(1018, 170, "battle.step", 0.0f));
        EXPECT_FALSE(drawnAs(1018, 170, "battle.step", 256.0f));  // the comparison sees a change
        EXPECT_TRUE(drawnAs(788, 228, "battle.vs", 0, 0));
    };
    expectNothingPlayed();
    gametest::botRecord(majorSlot(), "painter.qs");
    clickRow(2);
    key(kSkipToEndKey);
    frame();
    EXPECT_FALSE(drawnAs(1018, 170, "battle.step", 0.0f));
    send(UiEvent::of(SimulateRequest));
    frame();
    expectNothingPlayed();
}

// A program that divides by zero on line 4: the inspector names that line of its source, for
// an offline bot of bots/ and for the join page's loaded program; a table record comes without
// its source and keeps the machine's words alone.
TEST_F(BattleReplayPage, AHaltedProgramShowsItsSourceLine) {
    const std::string halter =
        "#name \"main\"\n#include \"stdlib.h\"\n"
        "int divide(int a, int b) {\n    return a / b;\n}\n"
        "export void main() {\n    int a;\n    MoveRight();\n"
        "    a = divide(5, MyX() - MyX());\n}\n";
    auto haltedAtTheEnd = [&](int32_t side) -> const HaltSource* {
        key(kSkipToEndKey);
        frame();
        const Contestant* c = page->battle.contestant(side);
        EXPECT_TRUE(c && c->machine.halted) << side;
        return battleHaltSource(page, side);
    };

    // The join page's program, against a table entry.
    writeFile("mine/halter.qs", halter);
    joinLoadSource(app.joinPage, (dir / "mine" / "halter.qs").c_str());
    joinSimulate(app.joinPage);
    ASSERT_TRUE(app.battlePage->visible);
    clickRow(3);
    const HaltSource* place = haltedAtTheEnd(1);
    ASSERT_NE(place, nullptr);
    EXPECT_STREQ(place->file, "halter.qs");
    EXPECT_EQ(place->line, 4);
    EXPECT_STREQ(place->text, "return a / b;");
    frames(3);
    EXPECT_EQ(battleHaltSource(page, 1), place);  // one look-up, kept while the halt is shown
    key(kStepBackKey);
    EXPECT_EQ(battleHaltSource(page, 2), nullptr);  // the other side never halted

    // The same program as a table entry: the server sends records without their sources.
    std::unique_ptr<ProgramRecord> entry = std::make_unique<ProgramRecord>(page->side1);
    entry->setSource("", 0);
    clientProgramTable()[0] = *entry;
    majorSlot() = clientProgramTable()[3];
    send(UiEvent::of(ObserveRequest));
    clickRow(0);
    EXPECT_EQ(haltedAtTheEnd(2), nullptr);

    // An offline bot: the table is empty, the bots folder holds the halter.
    std::memset(static_cast<void*>(clientProgramTable()), 0, sizeof(ProgramRecord) * 4);
    forgetOfflineBots();
    writeFile("bots/halter.qs", halter);
    showBattlePage(app);
    ASSERT_TRUE(page->offline);
    gametest::botRecord(majorSlot(), "walker.qs");
    send(UiEvent::of(SimulateRequest));
    clickRow(0);
    place = haltedAtTheEnd(2);
    ASSERT_NE(place, nullptr);
    EXPECT_STREQ(place->file, "bots/halter.qs");
    EXPECT_EQ(place->line, 4);
    forgetOfflineBots();
}

}  // namespace
