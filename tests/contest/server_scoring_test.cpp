/*
 * Checks the all-against-all scoring run, first through its functions and then through a server.
 * The first two tests seed and play record arrays in memory, so seeds, pair results and whole
 * records can be compared exactly. The others start a server, begin a run by hand or through frame
 * updates, and poll until it has ended before they read files, counters or log lines. Records are
 * named p0, p1 and so on, and the settings list the same texts as keys, so both must be built for
 * the same count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle.h"
#include "contest/server.h"
#include "contest/server_scoring.h"
#include "runtime/random_state.h"
#include "server_fixture.h"

namespace {

using namespace servertest;

const char* const bots[] = {"walker.qs", "hunter.qs", "painter.qs", "defender.qs"};

std::vector<ProgramRecord> builtBots(int count) {
    std::vector<ProgramRecord> records;
    for (int i = 0; i < count; ++i) {
        std::string key = "p" + std::to_string(i);
        // Takes the form a client would download, with the image built but key and source empty.
        // The bots repeat after four, so records 0 and 4 are both walkers and differ in name and
        // in the last argument.
        ProgramRecord r = expectedDownload(
            publishedRecord(key, "A", key, botSource(bots[i % 4]), static_cast<uint8_t>(i)));
        records.push_back(r);
    }
    return records;
}

std::string config(int keys) {
    std::string text = "{\"server\": {\"enable\": true, \"version\": \"score\"}, \"keys\": [";
    for (int i = 0; i < keys; ++i) {
        text += (i ? ", " : "") + std::string("{\"key\": \"p") + std::to_string(i) + "\"}";
    }
    return text + "]}";
}

TEST(Scoring, SeedsComeFromTheScoringState) {
    std::vector<ProgramRecord> records = builtBots(3);
    // A leftover win count, so the zero checks below show that assigning seeds also clears old
    // results.
    records[1].setWins(5);
    uint64_t seed = 1000;
    scoringAssignSeeds(records.data(), 3, &seed);
    uint64_t state = 1000;
    for (int i = 0; i < 3; ++i) {
        state = randomStep(state);
        // The state is 64 bits wide and steps once per record; the record keeps only its low 32
        // bits.
        EXPECT_EQ(records[static_cast<size_t>(i)].seed(), static_cast<uint32_t>(state));
        EXPECT_EQ(records[static_cast<size_t>(i)].wins(), 0);
        EXPECT_EQ(records[static_cast<size_t>(i)].battles(), 0);
    }
    // The advanced state comes back through the pointer, so a caller that keeps it continues the
    // sequence.
    EXPECT_EQ(seed, state);
}

TEST(Scoring, EveryThreadCountGivesTheSameTable) {
    const int count = 7;
    std::vector<std::vector<int8_t>> results;
    std::vector<std::vector<ProgramRecord>> tables;
    for (int threads : {1, 2, 5}) {
        std::vector<ProgramRecord> records = builtBots(count);
        // Seven programs make 7 * 6 / 2 = 21 pairs. A slot that the run does not write keeps its
        // -1.
        std::vector<int8_t> pairs(count * (count - 1) / 2, -1);
        // The seed must restart at 99 for each thread count, or the records would get other seeds
        // and the tables could not be compared.
        uint64_t seed = 99;
        ASSERT_TRUE(
            scoringPlayAll(records.data(), count, &seed, threads, pairs.data(), ScoringReport{}));
        results.push_back(pairs);
        tables.push_back(records);
    }
    for (size_t t = 1; t < results.size(); ++t) {
        EXPECT_EQ(results[t], results[0]) << t;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(recordBytes(tables[t][static_cast<size_t>(i)]),
                      recordBytes(tables[0][static_cast<size_t>(i)]));
        }
    }
    // Every pair is played, each by its own two records, and counted.
    int32_t wins = 0, ties = 0;
    for (int8_t r : results[0]) {
        EXPECT_TRUE(r == BattleSide1 || r == BattleSide2 || r == BattleTie) << int(r);
        ties += r == BattleTie;
    }
    for (const ProgramRecord& r : tables[0]) {
        EXPECT_EQ(r.battles(), count - 1);
        wins += r.wins();
    }
    // A battle gives one win or one tie, so the two totals together must make 21.
    EXPECT_EQ(wins + ties, count * (count - 1) / 2);
    // The pair (0, 1) is the battle of those two records alone.
    std::vector<uint8_t> region(headlessBattlePoolSize + 0x100000);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    // The records still carry the seeds of the run, so playing them again alone must repeat the
    // result in slot 0, which belongs to pair (0, 1).
    EXPECT_EQ(runHeadlessBattle(&pool, tables[0][0], tables[0][1]), results[0][0]);
}

TEST(Scoring, TheServersRunCountsEveryPairAndWritesBack) {
    TestServer s("scoring");
    std::vector<ProgramRecord> records = builtBots(4);
    for (ProgramRecord& r : records) {
        // The built record has lost its key, but its name is the same text and restores it.
        // Sealing comes after the last setter, because a later change would make the checksum
        // wrong.
        RecordText key = r.name();
        r.setKey(key.text);
        r.setScore(3.0f);
        r.seal();
        std::ofstream(s.file(key.text), std::ios::binary)
            .write(reinterpret_cast<const char*>(r.bytes), programRecordSize);
    }
    ASSERT_TRUE(s.start(config(4), false));
    ASSERT_TRUE(serverStartScoring(*s.server));
    for (int waited = 0; waited < 30000 && serverScoringInProgress(*s.server); waited += 10) {
        sleepMilliseconds(10);
    }
    ASSERT_FALSE(serverScoringInProgress(*s.server));
    // Log lines are compared in order: the general line first, then 0-1, 0-2, 0-3, 1-2, 1-3 and
    // 2-3.
    std::vector<std::string> expected = {"O players data up-to-date\n"};
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            expected.push_back("O players " + std::to_string(i) + "-" + std::to_string(j) +
                               " data up-to-date\n");
        }
    }
    std::vector<std::string> lines;
    for (const std::string& l : s.snapshot()) {
        if (l.rfind("O players", 0) == 0) lines.push_back(l);
    }
    EXPECT_EQ(lines, expected);
    int32_t wins = 0;
    for (int i = 0; i < 4; ++i) {
        std::string key = "p" + std::to_string(i);
        std::string bytes = readText(s.file(key));
        ASSERT_EQ(bytes.size(), programRecordSize);
        ProgramRecord f;
        std::memcpy(f.bytes, bytes.data(), programRecordSize);
        EXPECT_TRUE(f.checksumRight());
        EXPECT_EQ(f.battles(), 3);
        EXPECT_EQ(f.score(), 3.0f);
        EXPECT_NE(f.seed(), 0u);
        wins += f.wins();
    }
    // Four programs play six battles, and a tie adds no win, so six is only an upper bound.
    EXPECT_LE(wins, 6);
}

TEST(Scoring, AProgramPublishedDuringTheRunSurvivesItsWriteBack) {
    TestServer s("scoring-publish");
    const int count = 32;  // 496 battles: long enough to publish in the middle
    std::vector<ProgramRecord> records = builtBots(count);
    for (ProgramRecord& r : records) {
        RecordText key = r.name();
        r.setKey(key.text);
        r.seal();
        std::ofstream(s.file(key.text), std::ios::binary)
            .write(reinterpret_cast<const char*>(r.bytes), programRecordSize);
    }
    ASSERT_TRUE(s.start(config(count)));
    ASSERT_TRUE(serverStartScoring(*s.server));
    // This line comes before those of the pairs, so the run is under way when the publish below
    // replaces p3.
    ASSERT_TRUE(s.waitLine("O players data up-to-date\n", 20000));
    ProgramRecord fresh = publishedRecord("Fresh", "New", "p3", botSource("walker.qs"));
    ASSERT_EQ(s.publish(fresh, loopback(2, 0, 1)).reply, PublishStored);
    // Had the run already ended, the checks below would prove nothing about a publish in its
    // middle.
    ASSERT_TRUE(serverScoringInProgress(*s.server)) << "the run ended before the publish";
    for (int waited = 0; waited < 120000 && serverScoringInProgress(*s.server); waited += 10) {
        sleepMilliseconds(10);
    }
    std::string bytes = readText(s.file("p3"));
    ASSERT_EQ(bytes.size(), programRecordSize);
    ProgramRecord f;
    std::memcpy(f.bytes, bytes.data(), programRecordSize);
    EXPECT_TRUE(f.checksumRight());
    EXPECT_STREQ(f.name().text, "Fresh");
    EXPECT_STREQ(f.source(), fresh.source());
    EXPECT_EQ(f.battles(), count - 1);  // the run's count, written into the new record
}

TEST(Scoring, TheTimersRunScoringOnlyWhenWantedAndReloadMeanwhile) {
    TestServer s("timers");
    s.options.scoringEvery = 100;
    s.options.reloadEvery = 200;
    ASSERT_TRUE(s.start(config(2), false));  // this test is the frame loop
    auto finishRun = [&] {
        for (int waited = 0; waited < 20000 && serverScoringInProgress(*s.server); waited += 5) {
            sleepMilliseconds(5);
        }
    };
    ASSERT_EQ(
        s.publish(publishedRecord("A", "x", "p0", botSource("walker.qs")), loopback(3, 0, 1)).reply,
        PublishStored);
    ASSERT_EQ(
        s.publish(publishedRecord("B", "y", "p1", botSource("hunter.qs")), loopback(3, 0, 2)).reply,
        PublishStored);
    // The start itself logs a reload, so the count is taken as a base.
    int reloads = s.countLines("O reload data\n");
    serverUpdate(*s.server, 100);  // wanted since the start: the run begins
    // A short run may be over before this check, so a finished run counts as well.
    EXPECT_TRUE(serverScoringInProgress(*s.server) || s.server->scoringRuns.load() == 1);
    finishRun();
    EXPECT_EQ(s.server->scoringRuns.load(), 1);
    for (int frame = 0; frame < 6; ++frame) serverUpdate(*s.server, 100);  // nothing published
    finishRun();
    EXPECT_EQ(s.server->scoringRuns.load(), 1);
    // Seven updates of 100 ms have passed since the base was taken, and 700 ms hold three full
    // periods of 200 ms.
    EXPECT_EQ(s.countLines("O reload data\n"), reloads + 3);  // every 200 ms of frames
    ASSERT_EQ(s.publish(publishedRecord("C", "z", "p1", botSource("painter.qs")), loopback(3, 0, 3))
                  .reply,
              PublishStored);
    serverUpdate(*s.server, 100);
    finishRun();
    EXPECT_EQ(s.server->scoringRuns.load(), 2);
    // The third publish replaced p1 and added no program, so there is still one pair, logged once
    // in each of the two runs.
    EXPECT_EQ(s.countLines("O players 0-1 data up-to-date\n"), 2);
}

}  // namespace
