/*
 * Drives the server as its clients do, over loopback connections, and checks replies, log lines,
 * database files and the table in memory. The start tests read the startup log and the failures.
 * The exchange tests begin with a running server and use either whole publish and download calls
 * or a raw client that goes through the protocol step by step and breaks it at a chosen point. The
 * database tests lay record files down before the start and check what the server makes of them.
 * Within a test, exchanges come from different addresses unless the refusal of a returning address
 * is the point.
 */
#include "contest/server.h"
#include "contest/server_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "contest/client_pacing.h"
#include "runtime/checksum.h"
#include "server_fixture.h"

namespace {

using namespace servertest;

// The extra text lands inside the server object, right after the version, so it must begin with a
// comma when it is not empty.
std::string config(const std::vector<std::string>& keys, const std::string& extra = "") {
    std::string text =
        "{\"server\": {\"enable\": true, \"version\": \"ortivex-test\"" + extra + "}, \"keys\": [";
    for (size_t i = 0; i < keys.size(); ++i) {
        text += (i ? ", " : "") + std::string("{\"key\": \"") + keys[i] + "\"}";
    }
    return text + "]}";
}

// A record stored as a database file of its own.
void storeFile(const TestServer& s, const std::string& key, ProgramRecord r) {
    // The record is a copy, so one base record can be stored under several keys. The key must be
    // set before sealing, since the checksum has to match the final bytes.
    r.setKey(key.c_str());
    r.seal();
    std::ofstream(s.file(key), std::ios::binary)
        .write(reinterpret_cast<const char*>(r.bytes), programRecordSize);
}

// A file of the wrong size, or a missing one, fails the test but still returns a cleared record,
// so the caller never reads half-filled bytes.
ProgramRecord readFileRecord(const std::string& path) {
    ProgramRecord r;
    r.clear();
    std::string bytes = readText(path);
    EXPECT_EQ(bytes.size(), programRecordSize) << path;
    if (bytes.size() == programRecordSize) std::memcpy(r.bytes, bytes.data(), programRecordSize);
    return r;
}

TEST(ServerStart, DisabledServerOnlySaysSo) {
    TestServer s("disabled");
    // The setting is the text "true" and not the JSON value, and that leaves the server disabled.
    // The start still counts as a success.
    ASSERT_TRUE(s.start("{\"server\": {\"enable\": \"true\"}, \"keys\": []}"));
    EXPECT_FALSE(s.server->listening);
    EXPECT_EQ(s.snapshot(), std::vector<std::string>{"C local server closed..."});
}

TEST(ServerStart, PrintsItsStartLinesAndHidesKeys) {
    TestServer s("start");
    // The fifth key has 32 bytes, one more than fits beside the terminating zero in the 32-byte
    // key field. The second to fourth fail for a leading dot or a slash.
    ASSERT_TRUE(s.start(
        config({"alpha", "../etc", ".hidden", "a/b", "thirty-two-bytes-long-key-xxxxxx", "beta"},
               ", \"run score\": true, \"clear score\": true")));
    const std::vector<std::string> expected = {
        "C Load keys:",
        "C key 1 loaded",
        "C key 2 refused: not a plain name of 1 to 31 bytes",
        "C key 3 refused: not a plain name of 1 to 31 bytes",
        "C key 4 refused: not a plain name of 1 to 31 bytes",
        "C key 5 refused: not a plain name of 1 to 31 bytes",
        "C key 6 loaded",
        "C run score true",
        "C clear score true",
        "C server up-to-date...",
        "O reload data\n",
        "C version:",
        "C ortivex-test",
        "C server socket initialize succeed.",
        "C server listening.",
        "C server running...",
    };
    EXPECT_EQ(s.snapshot(), expected);
    // The log numbers keys by their place in the settings, refused ones included, so beta is key 6
    // there although only two keys are kept.
    EXPECT_EQ(s.server->keys.count, 2);
    for (const std::string& line : s.snapshot()) {
        // Pieces of the refused keys are searched for too, since a refusal must not print the text
        // it refuses.
        for (const char* key : {"alpha", "beta", "etc", "hidden", "thirty"}) {
            EXPECT_EQ(line.find(key), std::string::npos) << line;
        }
    }
}

TEST(ServerStart, FailuresOfTheStart) {
    {
        TestServer s("nokeys");
        // An enabled server without a key list does not start, while the disabled one above starts
        // with an empty list.
        EXPECT_FALSE(s.start("{\"server\": {\"enable\": true}}"));
    }
    {
        TestServer s("noport");
        s.options.listenPort = -1;  // from the settings, where it is missing
        EXPECT_FALSE(s.start(config({"alpha"})));
        EXPECT_TRUE(s.hasLine("C Socket initialized error"));
        EXPECT_TRUE(s.hasLine("O socket initialize error!\n"));
    }
    {
        TestServer first("taken");
        ASSERT_TRUE(first.start(config({"alpha"})));
        TestServer s("listen");
        // The first server stays alive to the end of this block and keeps its port taken. Its port
        // is in network byte order and has to be converted for the option.
        s.options.listenPort = portFromNetwork(first.port());
        EXPECT_FALSE(s.start(config({"alpha"})));
        EXPECT_TRUE(s.hasLine("O listen error!\n"));
    }
}

TEST(ServerStart, ScoringThreadsFromTheSettingOrTheOption) {
    struct Case {
        std::string extra;
        int32_t option;
        int32_t threads;
    };
    // An option of 0 leaves the choice to the setting, and any other value here wins over it, as 6
    // does over 4. Without either there is one thread. A setting of 500 is cut to the maximum, and
    // a number written as text counts as missing.
    const Case cases[] = {
        {"", 0, 1},
        {", \"scoring threads\": 4", 0, 4},
        {", \"scoring threads\": 500", 0, scoringThreadsMax},
        {", \"scoring threads\": \"8\"", 0, 1},
        {", \"scoring threads\": 4", 6, 6},
    };
    for (const Case& c : cases) {
        TestServer s("threads");
        s.options.scoringThreads = c.option;
        ASSERT_TRUE(s.start(config({"alpha"}, c.extra), false));
        EXPECT_EQ(s.server->scoringThreads, c.threads) << c.extra;
    }
}

TEST(PlainKeys, OnlyPlainNamesAreKeys) {
    const std::string longest(31, 'k');
    // The key also serves as the name of the database file, which is why the rules are those of a
    // plain file name. Dots are fine after the first character, and 31 bytes is the longest
    // length.
    for (const std::string& good :
         {std::string("alpha"), std::string("a.b"), std::string("k-1_2"), longest}) {
        EXPECT_TRUE(serverKeyIsPlain(good.c_str())) << good;
    }
    // The cases are the empty text, names with a leading dot, both kinds of path separator,
    // control characters including 0x7f, and 32 bytes, one too many.
    for (const std::string& bad : {std::string(""), std::string("."), std::string(".."),
                                   std::string(".a"), std::string("a/b"), std::string("a\\b"),
                                   std::string("tab\there"), std::string("\x7f"), longest + "k"}) {
        EXPECT_FALSE(serverKeyIsPlain(bad.c_str())) << bad;
    }
}

class ServerExchange : public ::testing::Test {
protected:
    TestServer s{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests below can rely on
    // a running server with these three keys.
    void SetUp() override { ASSERT_TRUE(s.start(config({"alpha", "beta", "gamma"}))); }
};

TEST_F(ServerExchange, PublishStoresAndSynchroniseDownloads) {
    ProgramRecord published = publishedRecord("Walker", "Ann", "alpha", botSource("walker.qs"));
    PublishOutcome outcome = s.publish(published, loopback(0, 1, 1));
    ASSERT_EQ(outcome.reply, PublishStored) << clientFailureText(outcome.failure);
    // Waits for the line instead of looking once, because the server may log it just after the
    // client has its reply.
    EXPECT_TRUE(s.waitLine("O client:Ann push new codes\n"));

    // The database file: the record with its key and source, sealed.
    ProgramRecord stored = readFileRecord(s.file("alpha"));
    EXPECT_TRUE(stored.checksumRight());
    EXPECT_STREQ(stored.key().text, "alpha");
    EXPECT_STREQ(stored.source(), published.source());
    EXPECT_GT(stored.imageSize(), 0u);

    Download d = s.download(loopback(0, 1, 2), "ortivex-test");
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.count, 1);
    // The announced checksum is taken over the stored record with its key and source. The bytes
    // sent lack both, so a client cannot get this sum by adding up what it received.
    EXPECT_EQ(d.checksum, byteSum(stored.bytes, programRecordSize));
    EXPECT_EQ(recordBytes(d.records[0]), recordBytes(expectedDownload(published)));
    EXPECT_EQ(d.records[0].key().text[0], 0);  // key and source never leave the server
    EXPECT_EQ(d.records[0].source()[0], 0);
    EXPECT_TRUE(s.hasLine("O new connection from 127.0.1.1\n"));
    EXPECT_TRUE(s.waitLine("O close client connection:127.0.1.2\n"));
}

TEST_F(ServerExchange, KeysAndBuildsDecideTheReply) {
    // A key that is not configured gets reply 1 before anything is built.
    ProgramRecord unknown = publishedRecord("X", "Ann", "delta", "not a program at all");
    EXPECT_EQ(s.publish(unknown, loopback(0, 2, 1)).reply, PublishKeyNotConfigured);
    // Matching the text is not enough with bytes after its end.
    ProgramRecord prefix = publishedRecord("X", "Ann", "alph", botSource("walker.qs"));
    EXPECT_EQ(s.publish(prefix, loopback(0, 2, 2)).reply, PublishKeyNotConfigured);
    // A configured key with a source that does not build: closed without a reply.
    ProgramRecord broken = publishedRecord("X", "Ann", "alpha", "#name \"main\"\nint main( {");
    PublishOutcome outcome = s.publish(broken, loopback(0, 2, 3));
    // The value -1 stands for no reply at all, and the failure tells that the server closed the
    // connection.
    EXPECT_EQ(outcome.reply, -1);
    EXPECT_EQ(outcome.failure, ClientClosed);
    // A failed build must leave no trace, neither a database file nor an entry in the table.
    EXPECT_FALSE(fs::exists(s.file("alpha")));
    EXPECT_EQ(s.download(loopback(0, 2, 4), "ortivex-test").count, 0);
}

TEST_F(ServerExchange, RepublishingKeepsOneProgramAndItsScore) {
    ProgramRecord first = publishedRecord("First", "Ann", "beta", botSource("walker.qs"));
    ASSERT_EQ(s.publish(first, loopback(0, 3, 1)).reply, PublishStored);
    // The score the stored program has earned.
    ProgramRecord stored = readFileRecord(s.file("beta"));
    stored.setScore(42.5f);
    stored.setWins(3);
    stored.setBattles(4);
    storeFile(s, "beta", stored);
    // The score was written into the file behind the server's back, so the table has to be
    // reloaded before the second publish can find 42.5 in it.
    serverReload(*s.server);

    ProgramRecord second = publishedRecord("Second", "Bob", "beta", botSource("hunter.qs"));
    second.setWins(999);  // a client's own win count is not taken
    second.setBattles(999);
    ASSERT_EQ(s.publish(second, loopback(0, 3, 2)).reply, PublishStored);
    Download d = s.download(loopback(0, 3, 3), "ortivex-test");
    // A publish under the same key replaces the program, so the count stays at one.
    ASSERT_EQ(d.count, 1);
    EXPECT_STREQ(d.records[0].name().text, "Second");
    EXPECT_EQ(d.records[0].score(), 42.5f);
    // Only the score passes to the new program. The counts restart at 0 and take neither the
    // stored 3 of 4 nor the client's 999.
    EXPECT_EQ(d.records[0].wins(), 0);
    EXPECT_EQ(d.records[0].battles(), 0);
    ProgramRecord file = readFileRecord(s.file("beta"));
    EXPECT_STREQ(file.source(), second.source());
    EXPECT_EQ(file.score(), 42.5f);
}

TEST_F(ServerExchange, RefusesMalformedPublishedRecords) {
    struct Case {
        const char* what;
        uint32_t offset;  // a byte set to 'x'
    };
    // Each offset is the last byte of a 32-byte field. The short texts still end in a zero further
    // forward, so these cases show that the last byte itself must be zero.
    const Case cases[] = {
        {"name without terminator", recordNameOffset + 31},
        {"author without terminator", recordAuthorOffset + 31},
        {"key without terminator", recordKeyOffset + 31},
    };
    int host = 1;
    for (const Case& c : cases) {
        ProgramRecord r = publishedRecord("N", "A", "alpha", botSource("walker.qs"));
        r.bytes[c.offset] = 'x';
        RawClient client;
        ASSERT_TRUE(client.connect(s, loopback(0, 4, host++)));
        ASSERT_TRUE(client.handshake(CommandPublish));
        // After the handshake of a publish the server sends four bytes before the client sends its
        // record. They must be read here, or the check for a silent close would find them waiting.
        uint8_t ready[4];
        ASSERT_TRUE(client.receiveExactly(ready, 4));
        ASSERT_TRUE(client.send(r.bytes, programRecordSize));
        EXPECT_TRUE(client.closedWithoutWord()) << c.what;
    }
    // A source field with no terminating zero anywhere.
    ProgramRecord r = publishedRecord("N", "A", "alpha", "");
    // The whole source field is filled, while name, author and key stay well formed, so only the
    // source can be the reason for the refusal.
    std::memset(r.bytes + recordSourceOffset, ' ', recordSourceField);
    RawClient client;
    ASSERT_TRUE(client.connect(s, loopback(0, 4, host++)));
    ASSERT_TRUE(client.handshake(CommandPublish));
    uint8_t ready[4];
    ASSERT_TRUE(client.receiveExactly(ready, 4));
    ASSERT_TRUE(client.send(r.bytes, programRecordSize));
    EXPECT_TRUE(client.closedWithoutWord());
    EXPECT_FALSE(fs::exists(s.file("alpha")));
}

TEST_F(ServerExchange, HandshakeFaults) {
    // A command block under a wrong key, and a command that does not exist.
    for (int variant = 0; variant < 2; ++variant) {
        RawClient client;
        ASSERT_TRUE(client.connect(s, loopback(0, 5, 1 + variant)));
        ASSERT_TRUE(client.receiveExactly(client.challenge, challengeSize));
        uint8_t key[challengeSize];
        std::memcpy(key, client.challenge, challengeSize);
        // Variant 0 sends a real command under a key with one bit flipped in its last byte.
        // Variant 1 uses the right key but asks for command 2, which does not exist.
        if (variant == 0) key[15] ^= 1;
        uint8_t block[commandBlockSize];
        protocolEncryptCommand(key, variant == 0 ? CommandSynchronise : 2, block);
        ASSERT_TRUE(client.send(block, commandBlockSize));
        EXPECT_TRUE(client.closedWithoutWord()) << variant;
    }
    // Nothing at all: the handshake waits its 1800 ms and says so.
    RawClient silent;
    ASSERT_TRUE(silent.connect(s, loopback(0, 5, 3)));
    ASSERT_TRUE(silent.receiveExactly(silent.challenge, challengeSize));
    uint32_t started = clockMilliseconds();
    // The limit of 4000 ms lies well above the server's own time-out, so it is the server that
    // ends this wait.
    EXPECT_TRUE(silent.closedWithoutWord(4000));
    uint32_t waited = clockMilliseconds() - started;
    // The bounds leave room around 1800 ms for clock steps and for a busy machine.
    EXPECT_GE(waited, 1700u);
    EXPECT_LT(waited, 2500u);
    EXPECT_TRUE(s.waitLine("O socket hand-shake error\n"));
    // The challenge starts with the version text.
    EXPECT_EQ(std::memcmp(silent.challenge, "ortivex-", 8), 0);
}

TEST_F(ServerExchange, DownloadRequestsOutsideTheTableEndIt) {
    ASSERT_EQ(
        s.publish(publishedRecord("W", "A", "alpha", botSource("walker.qs")), loopback(0, 6, 1))
            .reply,
        PublishStored);
    // With one record stored only index 0 exists: 1 is the first place past the end, 5 lies
    // further out, and -1 travels as 0xFFFFFFFF.
    for (int32_t index : {1, -1, 5}) {
        RawClient client;
        ASSERT_TRUE(client.connect(s, loopback(0, 6, 10 + (index & 0xFF))));
        ASSERT_TRUE(client.handshake(CommandSynchronise));
        uint8_t state[tableStateSize];
        ASSERT_TRUE(client.receiveExactly(state, tableStateSize));
        EXPECT_EQ(protocolGet32(state), 1u);
        uint8_t request[4];
        // A valid request goes first, so the later close can only come from the bad index and not
        // from a broken connection.
        protocolPut32(request, 0);
        ASSERT_TRUE(client.send(request, 4));
        ProgramRecord r;
        ASSERT_TRUE(client.receiveExactly(r.bytes, programRecordSize));
        protocolPut32(request, static_cast<uint32_t>(index));
        ASSERT_TRUE(client.send(request, 4));
        EXPECT_TRUE(client.closedWithoutWord()) << index;
    }
}

// A download asks for records by their places in the table. A reload builds its table aside and
// swaps it in at once, never waiting for a download: one that began before a change ends
// cleanly at its next request, one that began before a reload that changed nothing goes on.
TEST_F(ServerExchange, AReloadNeverWaitsAndDownloadsKeepOneTable) {
    ASSERT_EQ(
        s.publish(publishedRecord("W", "A", "alpha", botSource("walker.qs")), loopback(0, 8, 1))
            .reply,
        PublishStored);
    // The unchanged pass has to come first. The other pass leaves a second file behind, and the
    // table would then no longer start with a count of 1.
    for (bool changed : {false, true}) {
        RawClient client;
        ASSERT_TRUE(client.connect(s, loopback(0, 8, changed ? 3 : 2)));
        ASSERT_TRUE(client.handshake(CommandSynchronise));
        uint8_t state[tableStateSize];
        ASSERT_TRUE(client.receiveExactly(state, tableStateSize));
        ASSERT_EQ(protocolGet32(state), 1u);
        if (changed) {
            // The key can stay empty here because storeFile sets it.
            ProgramRecord other = publishedRecord("H", "B", "", botSource("hunter.qs"));
            // One win in one battle is a ratio of 1, against 0 for W. The new record therefore
            // takes place 0, and an old download asking for place 0 would get another program than
            // it was promised.
            other.setWins(1);
            other.setBattles(1);  // sorted first
            storeFile(s, "beta", other);
        }
        uint32_t started = clockMilliseconds();
        serverReload(*s.server);
        // The raw client still has its download open at this point, so a reload that waited for it
        // would run past this bound.
        EXPECT_LT(clockMilliseconds() - started, 1000u);
        uint8_t request[4];
        protocolPut32(request, 0);
        ASSERT_TRUE(client.send(request, 4));
        ProgramRecord r;
        if (changed) {
            EXPECT_TRUE(client.closedWithoutWord()) << "a download of the old table goes on";
        } else {
            ASSERT_TRUE(client.receiveExactly(r.bytes, programRecordSize));
            EXPECT_STREQ(r.name().text, "W");
        }
    }
    Download d = s.download(loopback(0, 8, 4), "ortivex-test");
    ASSERT_EQ(d.count, 2);
    EXPECT_STREQ(d.records[0].name().text, "H");
    EXPECT_STREQ(d.records[1].name().text, "W");
}

TEST_F(ServerExchange, VersionsCompareTheirFirstEightBytes) {
    // Both texts begin with "ortivex-", which is exactly eight bytes, so the rest is not compared.
    // The next text differs in its sixth byte.
    EXPECT_TRUE(s.download(loopback(0, 7, 1), "ortivex-other").ok);  // differs after byte 8
    Download other = s.download(loopback(0, 7, 2), "ortivix-test");
    EXPECT_FALSE(other.ok);
    EXPECT_TRUE(other.versionMismatch);
    EXPECT_TRUE(s.download(loopback(0, 7, 3), "").versionMismatch);
}

TEST_F(ServerExchange, AClientComingBackWithinTheHoldIsRefused) {
    uint32_t from = loopback(0, 8, 1);
    ASSERT_TRUE(s.download(from, "ortivex-test").ok);
    clientPacingReset();  // a client that forgot its last exchange comes back at once
    Download again = s.download(from, "ortivex-test");
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(s.waitLine("O close connection from 127.0.8.1\n"));
    // This outlasts the hold on the address, after which the same client is served again.
    sleepMilliseconds(2400);
    EXPECT_TRUE(s.download(from, "ortivex-test").ok);
}

TEST_F(ServerExchange, The33rdClientIsRefusedAndSilentClientsCostOnlyTheirTimeOuts) {
    std::vector<RawClient> clients(32);
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(clients[static_cast<size_t>(i)].connect(s, loopback(0, 9, i + 1)));
        // Waiting for each line makes sure that all 32 slots are taken before the next client
        // connects. Otherwise the extra client could arrive early and get a slot.
        ASSERT_TRUE(s.waitLine("O new connection from 127.0.9." + std::to_string(i + 1) + "\n"));
    }
    RawClient extra;
    ASSERT_TRUE(extra.connect(s, loopback(0, 9, 33)));
    EXPECT_TRUE(s.waitLine("O close connection from 127.0.9.33 for MAX_HANDLE\n"));
    EXPECT_TRUE(extra.closedWithoutWord());
    // The 32 say nothing (or send half a record, or garbage); each slot is free again once the
    // handshake time-out and the hold have passed.
    uint8_t garbage[7] = {1, 2, 3, 4, 5, 6, 7};
    clients[1].send(garbage, sizeof garbage);
    // This client passes the handshake and then stops halfway through its record, so the wait for
    // the rest of a record has to end in time as well.
    ASSERT_TRUE(clients[2].handshake(CommandPublish));
    uint8_t ready[4];
    ASSERT_TRUE(clients[2].receiveExactly(ready, 4));
    std::vector<uint8_t> half(programRecordSize / 2, 0x41);
    ASSERT_TRUE(clients[2].send(half.data(), static_cast<int32_t>(half.size())));
    // The time-out of 1800 ms, 2100 ms for the hold and 300 ms to spare make 4200 ms.
    sleepMilliseconds(1800 + 2100 + 300);
    int busy = 0;
    // A client address of zero marks a free slot.
    for (const ConnectionSlot& slot : s.server->slots) busy += slot.clientAddress.load() != 0;
    EXPECT_EQ(busy, 0);
    EXPECT_TRUE(s.download(loopback(0, 9, 34), "ortivex-test").ok);
}

TEST(ServerDatabase, ReloadKeepsValidFilesSortedByWinRatio) {
    TestServer s("reload");
    ProgramRecord base = publishedRecord("P", "A", "", botSource("walker.qs"));
    struct Entry {
        const char* key;
        int32_t wins, battles;
    };
    // The ratios are 0.25, 0, 0.75 and 0.25. A program without battles counts as 0 and is not
    // divided by zero, and the two equal ratios test the handling of ties.
    const Entry entries[] = {{"low", 1, 4}, {"none", 0, 0}, {"high", 3, 4}, {"tie", 1, 4}};
    for (const Entry& e : entries) {
        ProgramRecord r = base;
        r.setName(e.key);
        r.setWins(e.wins);
        r.setBattles(e.battles);
        storeFile(s, e.key, r);
    }
    // One byte changed, a wrong size, a leftover of an interrupted write, a hidden name.
    ProgramRecord damaged = base;
    damaged.setName("damaged");
    storeFile(s, "damaged", damaged);
    {
        // Opening for both reading and writing keeps the rest of the file, where writing alone
        // would empty it. The byte changes after sealing, so the size is right but the checksum no
        // longer matches.
        std::fstream f(s.file("damaged"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(5000);
        f.put('\x7f');
    }
    std::ofstream(s.file("short"), std::ios::binary) << "tiny";
    ProgramRecord hidden = base;
    storeFile(s, ".hidden", hidden);
    storeFile(s, ".low.123.4.tmp", hidden);
    // An earlier-format record is converted at start.
    std::vector<uint8_t> earlier(earlierRecordSize, 0);
    std::memcpy(earlier.data(), "Old", 3);
    std::memcpy(earlier.data() + recordKeyOffset, "old", 3);
    uint32_t two = 2;
    std::memcpy(earlier.data() + earlierWinsOffset, &two, 4);
    std::memcpy(earlier.data() + earlierBattlesOffset, &two, 4);
    std::ofstream(s.file("old"), std::ios::binary)
        .write(reinterpret_cast<const char*>(earlier.data()), earlierRecordSize);

    ASSERT_TRUE(s.start(config({"high", "low"})));
    EXPECT_TRUE(s.hasLine("O transfer:Old\n"));
    // The conversion also rewrites the file, which now has the size of a current record.
    EXPECT_EQ(fs::file_size(s.file("old")), programRecordSize);
    // A leftover temporary file is deleted at the start, unlike the damaged record, which stays.
    EXPECT_FALSE(fs::exists(s.file(".low.123.4.tmp")));
    EXPECT_TRUE(fs::exists(s.file("damaged")));  // ignored, left on disk

    Download d = s.download(loopback(0, 10, 1), "ortivex-test");
    std::vector<std::string> names;
    for (const ProgramRecord& r : d.records) names.push_back(r.name().text);
    std::vector<std::string> sorted = names;
    // old 2/2, high 3/4, then low and tie (1/4) in their listing order, then none.
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "Old");
    EXPECT_EQ(names[1], "high");
    EXPECT_EQ(names[4], "none");
    // The order of low and tie depends on how the directory is listed, so the pair is sorted
    // before it is compared.
    std::vector<std::string> quarter = {names[2], names[3]};
    std::sort(quarter.begin(), quarter.end());
    EXPECT_EQ(quarter, (std::vector<std::string>{"low", "tie"}));
    EXPECT_TRUE(s.hasLine("C load instance:high with key #1"));
    // A file whose key is not in the settings is still loaded and offered for download; only the
    // log line differs.
    EXPECT_TRUE(s.hasLine("C load instance:tie with key (not configured)"));
}

TEST(ServerDatabase, StableRatioSortMatchesTheBubbleSort) {
    std::vector<ProgramRecord> records(40);
    uint32_t state = 7;
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].clear();
        state = state * 1103515245u + 12345u;
        // The top four bits give 0 to 15 battles, and the wins are then taken from 0 up to that
        // number. The generator starts from a fixed state, so each run sees the same records.
        records[i].setBattles(static_cast<int32_t>(state >> 28));
        records[i].setWins(records[i].battles()
                               ? static_cast<int32_t>((state >> 20) % (records[i].battles() + 1))
                               : 0);
        // The seed serves as a tag holding the original place. Comparing tags shows the order even
        // among records with equal ratios.
        records[i].setSeed(static_cast<uint32_t>(i));
    }
    std::vector<ProgramRecord> bubble = records;
    auto ratio = [](const ProgramRecord& r) {
        return r.battles() == 0 ? 0.0f : static_cast<float>(r.wins()) / r.battles();
    };
    for (size_t i = 0; i < bubble.size(); ++i) {
        for (size_t k = bubble.size() - 1; k > i; --k) {
            // Only a strictly greater ratio moves forward, so equal records keep their order. That
            // makes this simple sort a fair model for a stable one.
            if (ratio(bubble[k]) > ratio(bubble[k - 1])) std::swap(bubble[k], bubble[k - 1]);
        }
    }
    serverSortByRatio(records.data(), static_cast<int32_t>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].seed(), bubble[i].seed()) << i;
}

TEST(ServerDatabase, ScoreUpdates) {
    for (bool runScore : {false, true}) {
        TestServer s(runScore ? "score-on" : "score-off");
        ProgramRecord base = publishedRecord("P", "A", "", botSource("walker.qs"));
        for (int i = 0; i < 3; ++i) {
            ProgramRecord r = base;
            std::string key = "k" + std::to_string(i);
            r.setName(key.c_str());
            // The wins are 3, 2 and 1 out of 3, so k0, k1 and k2 take the first three places in
            // that order.
            r.setWins(3 - i);
            r.setBattles(3);
            r.setScore(10.0f);
            storeFile(s, key, r);
        }
        // The fixture's frame loop stays off, and the direct call below is the update under test.
        ASSERT_TRUE(s.start(config({"k0"}, runScore ? ", \"run score\": true" : ""), false));
        serverUpdateScores(*s.server);
        // The old score shrinks by one percent and a bonus for the place is added: 10 * 0.99 + 100
        // = 109.9 for the first, then 89.9 and 69.9. Without the setting the score stays at 10.
        const float expected[3] = {runScore ? 10.0f * 0.99f + 100.0f : 10.0f,
                                   runScore ? 10.0f * 0.99f + 80.0f : 10.0f,
                                   runScore ? 10.0f * 0.99f + 60.0f : 10.0f};
        for (int i = 0; i < 3; ++i) {
            // The scores are read from the files, so this also checks that the update was written
            // back and sealed again.
            ProgramRecord f = readFileRecord(s.file("k" + std::to_string(i)));
            EXPECT_TRUE(f.checksumRight());
            EXPECT_FLOAT_EQ(f.score(), expected[i]) << i;
        }
        EXPECT_EQ(s.hasLine("O update score\n"), runScore);
        // New scores change the bytes of the records in memory, so the checksum kept for the table
        // has to follow them. The three records lie side by side and are summed as one block.
        uint32_t sum = byteSum(s.server->programs, 3 * programRecordSize);
        EXPECT_EQ(s.server->tableChecksum, sum);
    }
}

TEST(ServerDatabase, ClearScoreResetsEveryScoreAtStart) {
    TestServer s("clear");
    ProgramRecord r = publishedRecord("P", "A", "", botSource("walker.qs"));
    r.setScore(77.0f);
    storeFile(s, "k", r);
    ASSERT_TRUE(s.start(config({"k"}, ", \"clear score\": true"), false));
    // The score is cleared in the file too, under a new checksum, so the old 77 cannot return with
    // the next reload.
    ProgramRecord f = readFileRecord(s.file("k"));
    EXPECT_TRUE(f.checksumRight());
    EXPECT_EQ(f.score(), 0.0f);
}

}  // namespace
