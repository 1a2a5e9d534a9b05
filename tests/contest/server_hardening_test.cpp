// The server attacked as a hostile player and a hostile network would: a publish replayed after
// a restart, results lost between a scoring run and a score update, clients that drip their
// bytes, failing writes and listings, bytes that are not text in the log, and settings with
// duplicate or non-text keys.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "contest/server_database.h"
#include "contest/server_scoring.h"
#include "server_fixture.h"

namespace {

using namespace servertest;

std::string config(const std::vector<std::string>& keys, const std::string& extra = "") {
    std::string text =
        "{\"server\": {\"enable\": true, \"version\": \"ortivex-test\"" + extra + "}, \"keys\": [";
    for (size_t i = 0; i < keys.size(); ++i) {
        text += (i ? ", " : "") + keys[i];
    }
    return text + "]}";
}

std::string key(const std::string& k) {
    return "{\"key\": \"" + k + "\"}";
}

ProgramRecord readFileRecord(const std::string& path) {
    ProgramRecord r;
    r.clear();
    std::string bytes = readText(path);
    EXPECT_EQ(bytes.size(), programRecordSize) << path;
    if (bytes.size() == programRecordSize) std::memcpy(r.bytes, bytes.data(), programRecordSize);
    return r;
}

// One captured publish: the command block and the record as they went over the wire.
struct CapturedPublish {
    uint8_t challenge[challengeSize];
    uint8_t block[commandBlockSize];
    ProgramRecord record;
};

TEST(ServerReplay, APublishCapturedBeforeARestartIsRefused) {
    std::string database;
    CapturedPublish captured;
    std::set<std::string> challenges;
    auto note = [&](const uint8_t* c) {
        challenges.insert(std::string(reinterpret_cast<const char*>(c), challengeSize));
    };
    {
        TestServer s("replay");
        ASSERT_TRUE(s.start(config({key("alpha")})));
        RawClient client;
        ASSERT_TRUE(client.connect(s, loopback(0, 20, 1)));
        ASSERT_TRUE(client.handshake(CommandPublish));
        note(client.challenge);
        std::memcpy(captured.challenge, client.challenge, challengeSize);
        protocolEncryptCommand(client.challenge, CommandPublish, captured.block);
        uint8_t ready[4];
        ASSERT_TRUE(client.receiveExactly(ready, 4));
        ProgramRecord old = publishedRecord("Old", "Ann", "alpha", botSource("walker.qs"));
        protocolPublishedRecord(old, captured.record);
        ASSERT_TRUE(client.send(captured.record.bytes, programRecordSize));
        uint8_t reply[4];
        ASSERT_TRUE(client.receiveExactly(reply, 4));
        EXPECT_EQ(protocolGet32(reply), 0u);
        // The owner publishes a newer program.
        ProgramRecord newer = publishedRecord("New", "Ann", "alpha", botSource("hunter.qs"));
        ASSERT_EQ(s.publish(newer, loopback(0, 20, 2)).reply, PublishStored);
        // Between connections the challenges differ too.
        for (int i = 0; i < 3; ++i) {
            RawClient c;
            ASSERT_TRUE(c.connect(s, loopback(0, 20, 3 + i)));
            ASSERT_TRUE(c.receiveExactly(c.challenge, challengeSize));
            note(c.challenge);
        }
        // The database outlives the server.
        database = s.root + "-kept";
        fs::remove_all(database);
        s.stop();
        fs::rename(s.database, database);
    }
    for (int restart = 0; restart < 3; ++restart) {
        TestServer s("replay-again");
        fs::remove_all(s.database);
        fs::copy(database, s.database);
        ASSERT_TRUE(s.start(config({key("alpha")})));
        RawClient client;
        ASSERT_TRUE(client.connect(s, loopback(0, 21, 1 + restart)));
        ASSERT_TRUE(client.receiveExactly(client.challenge, challengeSize));
        note(client.challenge);
        // The captured bytes, byte for byte, whatever the new challenge says.
        ASSERT_TRUE(client.send(captured.block, commandBlockSize));
        client.send(captured.record.bytes, programRecordSize);
        // No ready and no reply: the server closes (by a reset when the record it never read
        // is still queued).
        socketSetReceiveTimeout(client.socket, 3000);
        uint8_t byte;
        EXPECT_LE(socketReceive(client.socket, &byte, 1), 0);
        EXPECT_STREQ(readFileRecord(s.file("alpha")).name().text, "New");
    }
    // 1 + 3 + 3 challenges, all different.
    EXPECT_EQ(challenges.size(), 7u);
    for (const std::string& c : challenges) {
        for (int i = 8; i < challengeSize; ++i) EXPECT_NE(static_cast<uint8_t>(c[i]), 255);
    }
    fs::remove_all(database);
}

// A score update straight after a scoring run, with no reload between, keeps the run's battles,
// wins and seeds on disk and changes only the scores.
TEST(ServerDatabaseResults, AScoreUpdateAfterAScoringRunKeepsItsResults) {
    TestServer s("results");
    ProgramRecord base = publishedRecord("P", "A", "", botSource("walker.qs"));
    ProgramRecord built = base;
    {
        std::vector<uint8_t> region(recordBuildPoolSize);
        MemoryPool pool;
        pool.create(region.data(), recordBuildPoolSize);
        BuildJob job;
        ASSERT_EQ(buildRecordProgram(built, base.source(),
                                     static_cast<uint32_t>(std::strlen(base.source())), pool, job)
                      .outcome,
                  RecordBuilt);
    }
    const char* sources[] = {"walker.qs", "hunter.qs", "painter.qs"};
    for (int i = 0; i < 3; ++i) {
        ProgramRecord r = publishedRecord("p" + std::to_string(i), "A", "",
                                          botSource(sources[i]));
        std::vector<uint8_t> region(recordBuildPoolSize);
        MemoryPool pool;
        pool.create(region.data(), recordBuildPoolSize);
        BuildJob job;
        ASSERT_EQ(buildRecordProgram(r, r.source(), static_cast<uint32_t>(std::strlen(r.source())),
                                     pool, job)
                      .outcome,
                  RecordBuilt);
        r.setScore(10.0f);
        std::string k = "k" + std::to_string(i);
        r.setKey(k.c_str());
        r.seal();
        std::ofstream(s.file(k), std::ios::binary)
            .write(reinterpret_cast<const char*>(r.bytes), programRecordSize);
    }
    ASSERT_TRUE(s.start(config({key("k0")}, ", \"run score\": true"), false));
    ASSERT_TRUE(serverStartScoring(*s.server));
    for (int waited = 0; waited < 60000 && s.server->scoringRuns.load() == 0; waited += 10) {
        sleepMilliseconds(10);
    }
    ASSERT_EQ(s.server->scoringRuns.load(), 1);
    std::vector<ProgramRecord> scored;
    for (int i = 0; i < 3; ++i) scored.push_back(readFileRecord(s.file("k" + std::to_string(i))));
    for (const ProgramRecord& r : scored) EXPECT_EQ(r.battles(), 2);
    serverUpdateScores(*s.server);
    for (int i = 0; i < 3; ++i) {
        ProgramRecord f = readFileRecord(s.file("k" + std::to_string(i)));
        EXPECT_TRUE(f.checksumRight());
        EXPECT_EQ(f.battles(), scored[static_cast<size_t>(i)].battles()) << i;
        EXPECT_EQ(f.wins(), scored[static_cast<size_t>(i)].wins()) << i;
        EXPECT_EQ(f.seed(), scored[static_cast<size_t>(i)].seed()) << i;
        EXPECT_NE(f.score(), 10.0f) << i;
        // Everything but the score and the checksum is as the run left it.
        ProgramRecord without = f;
        without.setScore(scored[static_cast<size_t>(i)].score());
        without.seal();
        EXPECT_EQ(recordBytes(without), recordBytes(scored[static_cast<size_t>(i)])) << i;
    }
}

// 32 clients that drip their bytes, one every 200 ms, and connect again as soon as they are
// closed, from their own addresses: each holds a slot for a few seconds at most, honest clients
// keep being served, and the server stops at once.
TEST(ServerSlowClients, HonestClientsAreServedWhileThirtyTwoDrip) {
    TestServer s("drip");
    ASSERT_TRUE(s.start(config({key("alpha")})));
    ASSERT_EQ(
        s.publish(publishedRecord("W", "A", "alpha", botSource("walker.qs")), loopback(0, 30, 1))
            .reply,
        PublishStored);
    std::atomic<bool> dripping{true};
    std::atomic<int> longest{0};
    std::vector<std::thread> drippers;
    for (int d = 0; d < 32; ++d) {
        drippers.emplace_back([&, d] {
            while (dripping) {
                RawClient c;
                if (!c.connect(s, loopback(0, 31, d + 1))) {
                    sleepMilliseconds(50);
                    continue;
                }
                uint32_t began = clockMilliseconds();
                // Half of them drip the command block itself, the others a published record.
                bool whole = d % 2 == 0 && c.handshake(CommandPublish);
                uint8_t byte = 0;
                if (whole) c.receiveExactly(&byte, 1, 500);
                while (dripping && c.send(&byte, 1)) {
                    sleepMilliseconds(200);
                    socketSetReceiveTimeout(c.socket, 1);
                    uint8_t in[64];
                    if (socketReceive(c.socket, in, sizeof in) == 0) break;
                }
                int held = static_cast<int>(clockMilliseconds() - began);
                if (dripping && held > longest) longest = held;
            }
        });
    }
    sleepMilliseconds(500);
    int served = 0;
    int mostHeld = 0;  // slots the drippers held at once
    uint32_t start = clockMilliseconds();
    for (int attempt = 0; clockMilliseconds() - start < 12000; ++attempt) {
        int held = 0;
        for (const ConnectionSlot& slot : s.server->slots) held += slot.clientAddress.load() != 0;
        if (held > mostHeld) mostHeld = held;
        if (s.download(loopback(0, 32 + attempt / 250, attempt % 250 + 1), "ortivex-test").ok) {
            ++served;
        } else {
            sleepMilliseconds(20);
        }
    }
    EXPECT_GE(served, 10);
    EXPECT_GE(mostHeld, 30);
    uint32_t stopping = clockMilliseconds();
    s.stop();
    EXPECT_LT(clockMilliseconds() - stopping, 3000u);
    dripping = false;
    for (std::thread& t : drippers) t.join();
    // A slot is held for the exchange's deadline at most (and the close's own moments).
    EXPECT_LT(longest.load(), static_cast<int>(serverExchangeDeadline) + 1500);
    std::cout << "honest downloads served in 12 s: " << served << ", slots held at once "
              << mostHeld << ", longest hold " << longest << " ms\n";
}

TEST(ServerSettingsKeys, DuplicateAndNonTextKeysAreRefusedWithALine) {
    TestServer s("keys");
    ASSERT_TRUE(s.start(config({key("alpha"), "{\"key\": 17}", key("beta"), key("alpha"), "{}"}),
                        false));
    EXPECT_EQ(s.server->keys.count, 2);
    EXPECT_TRUE(s.hasLine("C key 1 loaded"));
    EXPECT_TRUE(s.hasLine("C key 2 refused: not a text"));
    EXPECT_TRUE(s.hasLine("C key 3 loaded"));
    EXPECT_TRUE(s.hasLine("C key 4 refused: the same as key 1"));
    EXPECT_TRUE(s.hasLine("C key 5 refused: not a text"));
}

class ServerFaults : public ::testing::Test {
protected:
    TestServer s{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    void SetUp() override { ASSERT_TRUE(s.start(config({key("alpha"), key("beta")}))); }
    bool noKeyIn(const std::vector<std::string>& lines) {
        for (const std::string& l : lines) {
            if (l.find("alpha") != std::string::npos || l.find("beta") != std::string::npos) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(ServerFaults, LogLinesShowOnlyPrintableAscii) {
    ProgramRecord r = publishedRecord("N\xff\x01", "B\xff\x80x", "alpha", botSource("walker.qs"));
    ASSERT_EQ(s.publish(r, loopback(0, 40, 1)).reply, PublishStored);
    EXPECT_TRUE(s.waitLine("O client:B??x push new codes\n"));
    serverReload(*s.server);
    EXPECT_TRUE(s.hasLine("C load instance:N?? with key #1"));
    for (const std::string& line : s.snapshot()) {
        for (size_t i = 2; i < line.size(); ++i) {
            uint8_t c = static_cast<uint8_t>(line[i]);
            bool finalNewline = i + 1 == line.size() && c == '\n';
            EXPECT_TRUE((c >= 0x20 && c < 0x7F) || finalNewline) << line;
        }
    }
}

// Beyond the file size limit a write fails (the server ignores SIGXFSZ): the publish gets no
// reply and the log says why and for which program, never with its key.
TEST_F(ServerFaults, AWriteBeyondTheFileSizeLimitFailsWithALine) {
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 40 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    PublishOutcome outcome =
        s.publish(publishedRecord("Big", "Ann", "alpha", botSource("walker.qs")), loopback(0, 41, 1));
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(outcome.reply, -1);
    EXPECT_EQ(outcome.failure, ClientClosed);
    EXPECT_TRUE(s.waitLine("O publish of Big not written: write: File too large\n"));
    EXPECT_FALSE(fs::exists(s.file("alpha")));
    EXPECT_EQ(s.server->programCount, 0);
    EXPECT_TRUE(noKeyIn(s.snapshot()));
}

// A reload that cannot list the database keeps the table clients download.
TEST_F(ServerFaults, AFailedListingKeepsTheTable) {
    ASSERT_EQ(
        s.publish(publishedRecord("W", "A", "alpha", botSource("walker.qs")), loopback(0, 42, 1))
            .reply,
        PublishStored);
    uint32_t checksum = s.server->tableChecksum;
    fs::rename(s.database, s.database + "-away");
    serverReload(*s.server);
    fs::rename(s.database + "-away", s.database);
    EXPECT_TRUE(s.hasLine("O reload kept the table: list: No such file or directory\n"));
    Download d = s.download(loopback(0, 42, 2), "ortivex-test");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.count, 1);
    EXPECT_EQ(d.checksum, checksum);
}

}  // namespace
