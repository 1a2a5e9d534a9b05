// The battle replay and what the page shows of it: a seek and steps back and forth give the
// state a fresh battle has at that step (the world, not the pixels), the whole battle's log
// gives the timeline's marks at the steps where shots and deaths happened, the end panel's
// words for each way a battle ends, a halted program's error in the inspector.

#include "game/battle_replay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/contestant.h"
#include "battle/world.h"
#include "game/battle_panels.h"
#include "game/battle_timeline.h"
#include "game/game_fixture.h"
#include "text/json.h"

namespace {

struct Owner {
    std::vector<uint8_t> region = std::vector<uint8_t>(headlessBattlePoolSize);
    MemoryPool pool;
    Battle battle;
    Owner() {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        EXPECT_TRUE(battle.create(&pool, nullptr, nullptr));
    }
    ~Owner() { battle.destroy(); }
};

// What a battle is at a moment: the map, the counts, both units and their machines, every
// other object of the world (bullets, explosions) by position.
std::string worldState(const Battle& b) {
    std::string s;
    auto add = [&s](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
    add(b.tiles(), battleTiles * battleTiles * sizeof(int32_t));
    add(&b.painted1, sizeof b.painted1);
    add(&b.painted2, sizeof b.painted2);
    add(&b.timeLeft, sizeof b.timeLeft);
    add(&b.finished, sizeof b.finished);
    add(&b.log.step, sizeof b.log.step);
    add(&b.log.count, sizeof b.log.count);
    add(b.log.shots, sizeof b.log.shots);
    for (int32_t side = 1; side <= 2; ++side) {
        const Contestant* c = b.contestant(side);
        if (!c) continue;
        const float at[2] = {b.unitX(side), b.unitY(side)};
        add(at, sizeof at);
        add(&c->vx, sizeof c->vx);
        add(&c->vy, sizeof c->vy);
        add(&c->dead, sizeof c->dead);
        add(&c->randomState, sizeof c->randomState);
        add(c->machine.cells, sizeof(ValueCell) * static_cast<size_t>(c->machine.memoryCells));
        add(c->machine.threads, sizeof(VmThread) * static_cast<size_t>(c->machine.threadCount));
    }
    for (int32_t k = 0; k < b.world.slotCount; ++k) {
        const UiObject* o = b.world.objectAt(k);
        if (!o) continue;
        const float at[3] = {o->x, o->y, o->z};
        add(at, sizeof at);
    }
    return s;
}

struct Pair {
    const char* one;
    const char* two;
};

struct Replay : ::testing::Test {
    Owner shown;
    Owner fresh;
    std::unique_ptr<ProgramRecord> a = std::make_unique<ProgramRecord>();
    std::unique_ptr<ProgramRecord> b = std::make_unique<ProgramRecord>();
    std::unique_ptr<ProgramRecord> side1 = std::make_unique<ProgramRecord>();
    std::unique_ptr<ProgramRecord> side2 = std::make_unique<ProgramRecord>();
    BattleReplay replay;

    void prepare(const char* one, const char* two, uint32_t seed1 = 11, uint32_t seed2 = 22) {
        gametest::botRecord(*a, one);
        gametest::botRecord(*b, two);
        a->setSeed(seed1);
        b->setSeed(seed2);
        replay.battle = &shown.battle;
        replay.side1 = side1.get();
        replay.side2 = side2.get();
        ASSERT_TRUE(replayPrepare(replay, *a, *b));
    }

    // A battle started afresh and played step steps.
    std::string freshAt(int32_t step) {
        EXPECT_TRUE(fresh.battle.start(*a, *b));
        for (int32_t k = 0; k < step && !fresh.battle.finished; ++k) fresh.battle.advance(50);
        return worldState(fresh.battle);
    }
};

TEST_F(Replay, SeekAndStepsGiveTheStateOfAFreshBattleAtThatStep) {
    for (const Pair& pair : {Pair{"walker.qs", "hunter.qs"}, Pair{"painter.qs", "defender.qs"}}) {
        prepare(pair.one, pair.two);
        const int32_t last = replay.lastStep;
        ASSERT_GT(last, 100) << pair.one;
        for (int32_t target : {0, 1, 37, last / 2, last - 1, last}) {
            // Far ahead first, then back to the target: the way back starts the battle again.
            ASSERT_TRUE(replaySeek(replay, last));
            ASSERT_TRUE(replaySeek(replay, target));
            EXPECT_EQ(replayPosition(replay), target);
            EXPECT_EQ(worldState(shown.battle), freshAt(target)) << pair.one << " at " << target;
            if (target > 0) {
                replayStepBy(replay, -1);
                EXPECT_TRUE(replay.paused);
                EXPECT_EQ(worldState(shown.battle), freshAt(target - 1)) << target;
                replayStepBy(replay, 1);
                EXPECT_EQ(worldState(shown.battle), freshAt(target)) << target;
            }
        }
        // A step past either end stays at the end.
        replaySeek(replay, 0);
        replayStepBy(replay, -1);
        EXPECT_EQ(replayPosition(replay), 0);
        replaySkipToEnd(replay);
        replayStepBy(replay, 1);
        EXPECT_EQ(replayPosition(replay), last);
        EXPECT_TRUE(shown.battle.finished);
        EXPECT_EQ(shown.battle.result, replay.result);
    }
}

TEST_F(Replay, PlayingAdvancesWholeStepsAndNotWhilePaused) {
    prepare("painter.qs", "defender.qs");
    replayAdvance(replay, 120);  // two steps, 20 ms kept for the next frame
    EXPECT_EQ(replayPosition(replay), 2);
    replayAdvance(replay, 30);
    EXPECT_EQ(replayPosition(replay), 3);
    replaySetPaused(replay, true);
    replayAdvance(replay, 1000);
    EXPECT_EQ(replayPosition(replay), 3);
    EXPECT_EQ(worldState(shown.battle), freshAt(3));
    // At speed 20 a 50 ms frame is 20 steps: the same battle as step by step.
    replaySetPaused(replay, false);
    replayAdvance(replay, 1000);
    EXPECT_EQ(replayPosition(replay), 23);
    EXPECT_EQ(worldState(shown.battle), freshAt(23));
}

TEST_F(Replay, TheWholeLogPutsTheMarksAtTheStepsOfShotsAndDeaths) {
    prepare("walker.qs", "hunter.qs", 123, 456);
    // The steps at which a fresh battle's counts of shots and deaths changed.
    ASSERT_TRUE(fresh.battle.start(*a, *b));
    std::vector<std::pair<int32_t, int32_t>> shots;  // step, side
    int32_t deathStep = -1;
    while (!fresh.battle.finished) {
        const int32_t step = fresh.battle.log.step;
        const int32_t before[3] = {0, fresh.battle.log.shots[1], fresh.battle.log.shots[2]};
        const bool aliveBefore = !fresh.battle.unitDead(1) && !fresh.battle.unitDead(2);
        fresh.battle.advance(50);
        for (int32_t side = 1; side <= 2; ++side) {
            for (int32_t n = before[side]; n < fresh.battle.log.shots[side]; ++n) {
                shots.emplace_back(step, side);
            }
        }
        if (aliveBefore && (fresh.battle.unitDead(1) || fresh.battle.unitDead(2))) {
            deathStep = step;
        }
    }
    ASSERT_FALSE(shots.empty());
    ASSERT_GE(deathStep, 0);
    std::vector<std::pair<int32_t, int32_t>> marked;
    int32_t deathMark = -1;
    for (int32_t k = 0; k < replay.whole.count; ++k) {
        const BattleEvent& e = replay.whole.events[k];
        if (e.kind == BattleEventShot) marked.emplace_back(e.step, e.side);
        if (e.kind == BattleEventHit || e.kind == BattleEventCollision) deathMark = e.step;
    }
    EXPECT_EQ(marked, shots);
    EXPECT_EQ(deathMark, deathStep);
    EXPECT_EQ(replay.whole.endStep, deathStep);
    // The replay has not played any of it yet.
    EXPECT_EQ(replayPosition(replay), 0);
}

TEST(Timeline, ColumnsAndStepsSpanTheWholeBattle) {
    const int32_t w = 720;
    EXPECT_EQ(timelineStepAt(w, 0), 0);
    EXPECT_EQ(timelineStepAt(w, w - 1), kTimelineSteps);
    EXPECT_EQ(timelineColumnOf(w, 0), 0);
    EXPECT_EQ(timelineColumnOf(w, kTimelineSteps), w - 1);
    for (int32_t column : {1, 100, 359, 700}) {
        EXPECT_EQ(timelineColumnOf(w, timelineStepAt(w, column)), column) << column;
    }
}

// The panels' words, from the game's own text table.
struct Panels : Replay {
    JsonDocument language;
    std::vector<uint8_t> languageRegion = std::vector<uint8_t>(1 << 20);
    MemoryPool languagePool;
    void SetUp() override {
        languagePool.create(languageRegion.data(), static_cast<uint32_t>(languageRegion.size()));
        language.init(&languagePool);
        const std::string text =
            gametest::readText(std::string(ORTIVEX_SOURCE_DIR) + "/assets/language.json");
        ASSERT_TRUE(language.load(text.c_str()));
    }
    std::string words(const Battle& battle) {
        char out[256];
        battleEndWords(language, battle, out, sizeof out);
        return out;
    }
};

TEST_F(Panels, EachWayABattleEndsHasItsWords) {
    // Played to their ends: a shot, time up, and a program that cannot be loaded.
    prepare("walker.qs", "hunter.qs", 123, 456);
    replaySkipToEnd(replay);
    ASSERT_EQ(shown.battle.log.endReason, BattleEndShot);
    EXPECT_EQ(words(shown.battle), "walker (red) was hit by a bullet of hunter (blue).");

    prepare("painter.qs", "defender.qs");
    EXPECT_EQ(words(shown.battle), "");  // not ended yet
    replaySkipToEnd(replay);
    ASSERT_EQ(shown.battle.log.endReason, BattleEndTimeUp);
    EXPECT_EQ(words(shown.battle), "Time is up: the painted tiles decide.");

    const uint8_t garbage[64] = {1, 2, 3};
    b->setImage(garbage, sizeof garbage);
    ASSERT_TRUE(replayPrepare(replay, *a, *b));
    EXPECT_TRUE(replayAtEnd(replay));
    EXPECT_EQ(replay.lastStep, 0);
    EXPECT_EQ(words(shown.battle),
              "The blue program could not be loaded: it lost without a fight.");

    // The two endings by death of both sides, as the log names them.
    struct Case {
        int32_t reason;
        const char* text;
    };
    for (const Case& c : {Case{BattleEndCollision, "The units collided: both died."},
                          Case{BattleEndBothDead, "Both units died in the same moment."}}) {
        prepare("walker.qs", "hunter.qs", 123, 456);
        replaySkipToEnd(replay);
        shown.battle.log.endReason = c.reason;
        EXPECT_EQ(words(shown.battle), c.text);
    }
}

TEST_F(Replay, AHaltedProgramKeepsTheMachinesWords) {
    // Divides by zero after its first move.
    const std::string source =
        "#name \"main\"\n#include \"stdlib.h\"\n"
        "int divide(int a, int b) {\n    return a / b;\n}\n"
        "export void main() {\n    int a;\n    MoveRight();\n    a = divide(5, MyX() - MyX());\n}\n";
    gametest::botRecord(*b, "walker.qs");
    a->clear();
    std::vector<uint8_t> region(recordBuildPoolSize);
    MemoryPool pool;
    pool.create(region.data(), recordBuildPoolSize);
    BuildJob job;
    ASSERT_EQ(buildRecordProgram(*a, source.c_str(), static_cast<uint32_t>(source.size()), pool, job)
                  .outcome,
              RecordBuilt);
    a->setName("halter");
    replay.battle = &shown.battle;
    replay.side1 = side1.get();
    replay.side2 = side2.get();
    ASSERT_TRUE(replayPrepare(replay, *a, *b));
    const BattleEvent* halt = replay.whole.find(BattleEventHalt, 1);
    ASSERT_NE(halt, nullptr);
    replaySeek(replay, halt->step);
    EXPECT_NE(sideProgramState(shown.battle, 1), SideHalted);  // the halt happens in that step
    replayStepBy(replay, 1);
    EXPECT_EQ(sideProgramState(shown.battle, 1), SideHalted);
    const Contestant* c = shown.battle.contestant(1);
    EXPECT_GT(std::strlen(c->haltMessage), 0u);
    EXPECT_GE(c->haltIp, 0);
    EXPECT_NE(sideProgramState(shown.battle, 2), SideHalted);
    // Back before the halt, the program runs again: the error belongs to that moment.
    replayStepBy(replay, -1);
    EXPECT_EQ(shown.battle.contestant(1)->haltMessage[0], 0);
}

// The halted program's place: the line that divides, from the record's own source; nothing
// from a source that is not the one the image was built from, or from a record without one.
TEST_F(Panels, AHaltedProgramsPlaceComesFromItsOwnSource) {
    const std::string source =
        "#name \"main\"\n#include \"stdlib.h\"\n"
        "int divide(int a, int b) {\n\treturn a / b;   \n}\n"
        "export void main() {\n    int a;\n    MoveRight();\n"
        "    a = divide(5, MyX() - MyX());\n}\n";
    gametest::botRecord(*b, "walker.qs");
    a->clear();
    std::vector<uint8_t> region(recordBuildPoolSize);
    MemoryPool build;
    build.create(region.data(), recordBuildPoolSize);
    BuildJob job;
    ASSERT_EQ(buildRecordProgram(*a, source.c_str(), static_cast<uint32_t>(source.size()), build,
                                 job)
                  .outcome,
              RecordBuilt);
    a->setName("halter");
    replay.battle = &shown.battle;
    replay.side1 = side1.get();
    replay.side2 = side2.get();
    ASSERT_TRUE(replayPrepare(replay, *a, *b));
    replaySkipToEnd(replay);
    const Contestant* c = shown.battle.contestant(1);
    ASSERT_EQ(sideProgramState(shown.battle, 1), SideHalted);

    std::vector<uint8_t> work(2 * kHaltTablePoolSize);
    MemoryPool pool;
    pool.create(work.data(), static_cast<uint32_t>(work.size()));
    HaltSource place;
    ASSERT_TRUE(findHaltSource(pool, *side1, "halter.qs", c->haltIp, place));
    EXPECT_EQ(place.line, 4);
    EXPECT_STREQ(place.file, "halter.qs");
    EXPECT_STREQ(place.text, "return a / b;");  // without its indentation and trailing blanks
    EXPECT_EQ(pool.liveCount, 0u);  // the table's block is given back

    // The inspector: the error at FILE:LINE and the line, one line more than without a place.
    std::vector<uint32_t> pixels(420 * 100);
    Surface surface;
    surface.width = 420;
    surface.height = 100;
    surface.clipRight = 419;
    surface.clipBottom = 99;
    surface.pixels = pixels.data();
    const int32_t withPlace =
        drawSideInspector(surface, nullptr, language, shown.battle, 1, 0, 0, 400, &place);
    const int32_t without =
        drawSideInspector(surface, nullptr, language, shown.battle, 1, 0, 0, 400);
    EXPECT_EQ(withPlace, without * 4 / 3);

    // The same source a line further down builds the same image: its own line is found.
    std::unique_ptr<ProgramRecord> other = std::make_unique<ProgramRecord>(*side1);
    const std::string lower = "\n" + source;
    ASSERT_TRUE(other->setSource(lower.c_str(), static_cast<uint32_t>(lower.size())));
    ASSERT_TRUE(findHaltSource(pool, *other, "halter.qs", c->haltIp, place));
    EXPECT_EQ(place.line, 5);
    // Another program's source: the image is not its build, so no place at all.
    std::string changed = source;
    changed.replace(changed.find("MoveRight"), 9, "MoveLeft");
    ASSERT_TRUE(other->setSource(changed.c_str(), static_cast<uint32_t>(changed.size())));
    EXPECT_FALSE(findHaltSource(pool, *other, "halter.qs", c->haltIp, place));
    EXPECT_EQ(place.line, 0);
    EXPECT_TRUE(place.looked);
    // A record that came without its source (the table's records).
    other->setSource("", 0);
    EXPECT_FALSE(findHaltSource(pool, *other, "halter.qs", c->haltIp, place));
    EXPECT_EQ(pool.liveCount, 0u);
}

}  // namespace
