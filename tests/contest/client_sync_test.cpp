/*
 * Drives the client's table download step by step against a server in the same process, and reads
 * the server's address out of settings text. Each step takes the elapsed milliseconds and the
 * message box's state and returns actions; Box applies them, and its flags go into the next step.
 * Clients take differing loopback addresses because the server holds an address for a while after
 * an exchange.
 */
#include "contest/client_sync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../platform/local_resolver.h"
#include "server_fixture.h"

namespace {

using namespace servertest;

std::string config() {
    return "{\"server\": {\"enable\": true, \"version\": \"ortivex-sync\"}, \"keys\": "
           "[{\"key\": \"k1\"}, {\"key\": \"k2\"}]}";
}

// Plays the message box between steps: it keeps what is on screen, the texts shown in order, and
// how often the table was reported synced. The OK prefix tells a message from a notice.
struct Box {
    bool visible = false;
    bool notice = false;
    std::vector<std::string> shown;
    int synced = 0;
    // The order matters: closeNotice is read last, so it hides the box even if the same actions
    // opened it.
    void apply(const ClientSyncActions& a) {
        if (a.notice) {
            visible = true;
            notice = true;
            shown.push_back(a.notice);
        }
        if (a.message) {
            visible = true;
            notice = false;
            shown.push_back(std::string("OK ") + a.message);
        }
        if (a.closeNotice) visible = false;
        synced += a.tableSynced;
    }
};

TEST(ClientSync, ConnectsAfterHalfASecondAndDownloadsOneRecordPerStep) {
    TestServer s("sync-steps");
    ASSERT_TRUE(s.start(config()));
    ASSERT_EQ(
        s.publish(publishedRecord("One", "A", "k1", botSource("walker.qs")), loopback(1, 0, 1))
            .reply,
        0);
    ASSERT_EQ(
        s.publish(publishedRecord("Two", "B", "k2", botSource("painter.qs")), loopback(1, 0, 2))
            .reply,
        0);

    std::vector<ProgramRecord> table(clientTableSize);
    ClientSync sync;
    sync.init(table.data(), s.address(), s.port(), "ortivex-sync");
    sync.localAddress = loopback(1, 0, 3);
    Box box;
    // Half a second of frames: only the notice.
    for (int frame = 0; frame < 25; ++frame) box.apply(sync.step(20, box.visible, box.notice));
    // 25 frames of 20 ms make exactly 500 ms, which does not yet end the wait. The next frame
    // brings 520 and passes the delay, and the one after it connects.
    EXPECT_EQ(sync.state, SyncConnecting);
    EXPECT_EQ(box.shown, std::vector<std::string>{"clientuptodate.connecting"});
    box.apply(sync.step(20, box.visible, box.notice));
    box.apply(sync.step(20, box.visible, box.notice));  // connects: table state, 2 records
    EXPECT_EQ(sync.state, SyncDownloading);
    EXPECT_EQ(sync.knownCount, 2);
    ClientSyncActions first = sync.step(20, box.visible, box.notice);
    EXPECT_STREQ(first.notice, "clientuptodate.synchronizing");
    EXPECT_EQ(first.progressReceived, 1);
    EXPECT_EQ(first.progressCount, 2);
    box.apply(first);
    box.apply(sync.step(20, box.visible, box.notice));
    EXPECT_EQ(sync.received, 2);
    EXPECT_EQ(box.synced, 0);
    box.apply(sync.step(20, box.visible, box.notice));  // ends the download
    EXPECT_EQ(sync.state, SyncIdle);
    EXPECT_EQ(box.synced, 1);
    EXPECT_EQ(sync.tableCount(), 2);
    box.apply(sync.step(20, box.visible, box.notice));  // idle: the notice closes
    EXPECT_FALSE(box.visible);

    // An unchanged table costs one small exchange and raises nothing.
    sleepMilliseconds(2300);  // past the server's hold of this address
    sync.restart();
    // 600 ms passes the delay in one step; the next one connects, finds the table it already
    // knows, and goes idle, so synced stays at 1.
    box.apply(sync.step(600, box.visible, box.notice));
    box.apply(sync.step(20, box.visible, box.notice));
    EXPECT_EQ(sync.state, SyncIdle);
    EXPECT_EQ(box.synced, 1);
    EXPECT_EQ(sync.tableCount(), 2);
}

TEST(ClientSync, AnUnreachableServerFailsWithItsMessage) {
    // Binding to port 0 lets the system pick a free port. The number has to be read before the
    // socket is closed; after that nothing listens there and connecting fails.
    TcpEndpoint probe;
    ASSERT_TRUE(openTcpSocket(probe));
    ASSERT_TRUE(socketBind(probe.socket, parseDottedAddress("127.0.0.1"), 0));
    uint16_t port = socketLocalPort(probe.socket);
    socketClose(probe.socket);
    std::vector<ProgramRecord> table(clientTableSize);
    table[0].setName("kept");
    ClientSync sync;
    sync.init(table.data(), parseDottedAddress("127.0.0.1"), port, "v");
    Box box;
    box.apply(sync.step(501, box.visible, box.notice));
    box.apply(sync.step(20, box.visible, box.notice));
    EXPECT_EQ(sync.state, SyncIdle);
    EXPECT_EQ(box.shown, (std::vector<std::string>{"clientuptodate.connecting",
                                                   "OK clientuptodate.update failed"}));
    // A failed attempt reports the table synced too, so a caller waiting on that flag is not left
    // waiting.
    EXPECT_EQ(box.synced, 1);
    EXPECT_EQ(sync.lastFailure, ClientNoConnection);
    // A message with its button stays.
    box.apply(sync.step(20, box.visible, box.notice));
    // Applying the message cleared the box's notice flag, and with it false the idle step does not
    // close the box, unlike in the first test.
    EXPECT_TRUE(box.visible);
}

TEST(ClientSync, AnotherVersionNeverDownloads) {
    TestServer s("sync-version");
    ASSERT_TRUE(s.start(config()));
    std::vector<ProgramRecord> table(clientTableSize);
    ClientSync sync;
    // Differs from the server's text only in the eighth character, an underscore for the hyphen,
    // which is the last one the version check looks at.
    sync.init(table.data(), s.address(), s.port(), "ortivex_sync");
    sync.localAddress = loopback(1, 1, 1);
    Box box;
    box.apply(sync.step(501, false, false));
    box.apply(sync.step(20, box.visible, box.notice));
    EXPECT_EQ(box.shown.back(), "OK clientuptodate.version out of date");
    EXPECT_TRUE(sync.versionMismatch);
    EXPECT_EQ(box.synced, 1);
}

TEST(ClientSync, RestartAbandonsADownloadAndAFailedOneDownloadsAgain) {
    TestServer s("sync-restart");
    ASSERT_TRUE(s.start(config()));
    ASSERT_EQ(
        s.publish(publishedRecord("One", "A", "k1", botSource("walker.qs")), loopback(1, 2, 1))
            .reply,
        0);
    std::vector<ProgramRecord> table(clientTableSize);
    ClientSync sync;
    sync.init(table.data(), s.address(), s.port(), "ortivex-sync");
    sync.localAddress = loopback(1, 2, 2);
    sync.step(501, false, false);
    sync.step(20, true, true);
    ASSERT_EQ(sync.state, SyncDownloading);
    sync.restart();
    EXPECT_EQ(sync.state, SyncConnecting);
    EXPECT_EQ(sync.endpoint.socket, kNoSocket);
    // The known pair was kept from the abandoned download: a new one from another address
    // sees an unchanged table and stops; the entry was never received.
    sync.localAddress = loopback(1, 2, 3);
    sync.step(501, false, false);
    sync.step(20, true, true);
    EXPECT_EQ(sync.state, SyncIdle);
    EXPECT_EQ(sync.tableCount(), 0);

    // The server stops mid-download: the download fails and forgets its checksum.
    sync.knownCount = 0;
    sync.knownChecksum = 0;
    sync.restart();
    sync.localAddress = loopback(1, 2, 4);
    sync.step(501, false, false);
    sync.step(20, true, true);
    ASSERT_EQ(sync.state, SyncDownloading);
    // Stopped only once the state is downloading, so the failure hits the record transfer and not
    // the connecting.
    s.stop();
    ClientSyncActions a = sync.step(20, true, true);
    EXPECT_STREQ(a.message, "clientuptodate.update failed");
    EXPECT_TRUE(a.tableSynced);
    // With the checksum kept, the next attempt could take the incomplete table for an unchanged
    // one and skip the download.
    EXPECT_EQ(sync.knownChecksum, 0u);
}

TEST(ServerAddress, FromTheSettings) {
    localdns::LocalResolver dns([](const localdns::Bytes& q, int) {
        return std::vector<localdns::Datagram>{
            {localdns::reply(q, {localdns::aRecord(10, 9, 8, 7)})}};
    });
    struct Case {
        std::string settings;
        bool found;
        const char* address;
        int32_t port;
    };
    const std::string dnsSetting = "\"dns\": \"" + dns.settingText() + "\"";
    const std::vector<Case> cases = {
        {"{\"server\": {\"ip\": \"192.168.1.20\", \"listen\": 4000}}", true, "192.168.1.20", 4000},
        {"{\"server\": {\"ip\": \"\", \"host\": \"contest.test\", \"listen\": 81, " + dnsSetting +
             "}}",
         true, "10.9.8.7", 81},
        {"{\"server\": {\"ip\": \"none\", \"host\": \"\", " + dnsSetting + "}}", false, nullptr, 0},
        {"{\"server\": {\"host\": \"contest.test\", \"dns\": \"not an address\"}}", false, nullptr,
         0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> region(1 << 16);
        MemoryPool pool;
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        JsonDocument settings;
        settings.init(&pool);
        ASSERT_TRUE(settings.load(c.settings.c_str())) << c.settings;
        uint32_t address = 0;
        uint16_t port = 0;
        EXPECT_EQ(clientServerAddress(settings, address, port), c.found) << c.settings;
        if (c.found) {
            char text[64];
            formatDottedAddress(address, text);
            EXPECT_STREQ(text, c.address);
            // The port comes back in network byte order, so it is converted before the comparison.
            EXPECT_EQ(portFromNetwork(port), c.port);
        }
        settings.release();
    }
}

}  // namespace
