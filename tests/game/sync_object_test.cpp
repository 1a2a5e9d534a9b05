// The synchronisation object: its notices, a download from a real server that fills the rank
// list, an unreachable server, another version.

#include "game/sync_object.h"

#include <atomic>
#include <thread>

#include "contest/test_server.h"
#include "game/application.h"
#include "game/game_fixture.h"
#include "game/join_page.h"
#include "game/rank_page.h"
#include "ui/edit_box.h"
#include "ui/text_widgets.h"
#include "ui/list.h"
#include "ui/message_box.h"

namespace {

using gametest::GameFixture;

struct SyncObject : GameFixture {
    SyncObjectData* sync = nullptr;
    MessageBoxData* box() { return messageBoxData(sync->messageBox); }

    bool startWith(const std::string& config) {
        if (!start(config, true)) return false;
        sync = syncObjectData(app.clientSync);
        return true;
    }

    // Frames until the synchronisation is idle again (or the limit).
    void runUntilIdle(gametest::TestServer* server = nullptr) {
        // Real time passes too: the client waits out the server's hold of its address by the
        // clock.
        for (int i = 0; i < 400; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            frame(20);
            if (server) server->tick(20);
            if (sync->sync.state == SyncIdle && i > 2) break;
        }
    }

    // Stores the sample bots in the server's database directory as published records.
    void storeBots(const gametest::fs::path& database) {
        gametest::fs::create_directories(database);
        const char* bots[] = {"hunter.qs", "painter.qs", "defender.qs"};
        for (int i = 0; i < 3; ++i) {
            ProgramRecord record;
            gametest::botRecord(record, bots[i]);
            const std::string key = "key" + std::to_string(i);
            record.setKey(key.c_str());
            record.seal();
            std::ofstream(database / key, std::ios::binary)
                .write(reinterpret_cast<const char*>(record.bytes), programRecordSize);
        }
    }
};

TEST_F(SyncObject, AnUnreachableServerConnectsThenFails) {
    ASSERT_TRUE(startWith(gametest::clientConfig(1)));
    frame(16);
    EXPECT_TRUE(sync->messageBox->visible);
    EXPECT_STREQ(box()->text, lookupText(app.language, "clientuptodate.connecting"));
    EXPECT_FALSE(box()->okButton->visible);  // a notice
    for (int i = 0; i < 40 && sync->sync.state != SyncIdle; ++i) frame(20);
    EXPECT_EQ(sync->sync.state, SyncIdle);
    EXPECT_STREQ(box()->text, lookupText(app.language, "clientuptodate.update failed"));
    EXPECT_TRUE(box()->okButton->visible);
    EXPECT_EQ(sync->syncedCount, 1);
}

TEST_F(SyncObject, ADownloadFillsTheTableAndTheRankList) {
    gametest::TestServer server;
    storeBots(dir / "served");
    ASSERT_TRUE(server.start((dir / "served").string()));
    ASSERT_TRUE(startWith(gametest::clientConfig(server.port())));
    runUntilIdle(&server);
    EXPECT_EQ(countClientTable(), 3);
    EXPECT_EQ(sync->syncedCount, 1);
    EXPECT_EQ(listCount(rankPageData(app.rankPage)->list), 3);
    // Records reach the client without key and source.
    EXPECT_EQ(clientProgramTable()[0].key().text[0], 0);
    EXPECT_EQ(clientProgramTable()[0].source()[0], 0);
    // The notice closes by itself once idle.
    for (int i = 0; i < 30; ++i) frame(20);
    EXPECT_FALSE(sync->messageBox->visible);

    // An unchanged server costs one small exchange: no new download, no event.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        server.tick(30);
    }
    restartSyncObject(app.clientSync);
    runUntilIdle(&server);
    EXPECT_EQ(sync->syncedCount, 1);
    EXPECT_EQ(countClientTable(), 3);
}

// A server that holds every address for the real 2.1 s after an exchange: publish, then the
// ranking, then its refresh, then a synchronisation of another client in the same process, each
// straight after the last. The client waits out the hold under its connecting notice instead of
// meeting a refusal, and every exchange succeeds.
TEST_F(SyncObject, QuickExchangesWaitForTheServerInsteadOfFailing) {
    gametest::TestServer server;
    server.slotHold = serverSlotHold;
    ASSERT_TRUE(server.start((dir / "served").string()));
    ASSERT_TRUE(startWith(gametest::clientConfig(server.port())));
    std::atomic<bool> serving{true};
    // The server's own frames, by the clock, as its page runs them.
    std::thread ticks([&] {
        while (serving) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            server.tick(16);
        }
    });
    auto runFrames = [&](auto done) {
        for (int i = 0; i < 600 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            frame(10);
        }
    };
    auto syncIdle = [&] { return sync->sync.state == SyncIdle; };
    runFrames(syncIdle);  // the start's synchronisation
    ASSERT_EQ(sync->sync.lastFailure, ClientOk);
    if (sync->messageBox->visible && box()->okButton->visible) pressOk(sync->messageBox);

    JoinPageData* join = joinPageData(app.joinPage);
    writeFile("bots/quick.qs", "#name \"main\"\n#include \"stdlib.h\"\nint main() { MoveUp(); return 0; }\n");
    joinLoadSource(app.joinPage, (dir / "bots" / "quick.qs").c_str());
    pressOk(join->messageBox);
    setEditText(labelledFieldData(join->authorField)->edit, "me");
    std::snprintf(join->key, sizeof join->key, "k1");
    showJoinPage(app);
    joinPublish(app.joinPage);
    // Straight after the start's synchronisation the page waits under the connecting notice
    // (unless loading took longer than the hold, as on a busy machine).
    if (join->publishPending) {
        EXPECT_STREQ(messageBoxData(join->messageBox)->text,
                     lookupText(app.language, "clientuptodate.connecting"));
    }
    runFrames([&] { return !join->publishPending; });
    EXPECT_STREQ(join->lastMessage, "join.publish succeeded");
    pressOk(join->messageBox);

    const int32_t synced = sync->syncedCount;
    showRankPage(app);
    frame(10);
    EXPECT_STREQ(box()->text, lookupText(app.language, "clientuptodate.connecting"));
    runFrames(syncIdle);
    EXPECT_EQ(sync->sync.lastFailure, ClientOk);
    EXPECT_EQ(sync->syncedCount, synced + 1);  // the published program came down
    EXPECT_EQ(countClientTable(), 1);

    rankRefresh(app.rankPage);
    frame(10);
    runFrames(syncIdle);
    EXPECT_EQ(sync->sync.lastFailure, ClientOk);
    EXPECT_FALSE(sync->sync.versionMismatch);

    std::vector<ProgramRecord> table(clientTableSize);
    ClientSync other;
    other.init(table.data(), parseDottedAddress("127.0.0.1"),
               portToNetwork(server.port()), "ortivex 1.0");
    other.step(clientConnectDelay + 1, true, true);
    for (int i = 0; i < 600 && other.state != SyncIdle; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        other.step(10, true, true);
    }
    EXPECT_EQ(other.lastFailure, ClientOk);
    EXPECT_EQ(other.tableCount(), 1);
    serving = false;
    ticks.join();
}

TEST_F(SyncObject, AnotherVersionIsReported) {
    gametest::TestServer server;
    ASSERT_TRUE(server.start((dir / "served").string()));
    ASSERT_TRUE(startWith(R"({"server": {"ip": "127.0.0.1", "version": "other 2.0", "listen": )" +
                          std::to_string(server.port()) + "}}"));
    runUntilIdle(&server);
    EXPECT_STREQ(box()->text, lookupText(app.language, "clientuptodate.version out of date"));
    EXPECT_EQ(countClientTable(), 0);
}

}  // namespace
