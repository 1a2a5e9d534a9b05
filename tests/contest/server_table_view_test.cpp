// The web's views of the table: ids keyed by the secret, copies stripped like a download, and a
// signature that sees a replaced record.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "contest/server_table_view.h"
#include "server_fixture.h"

namespace {

using namespace servertest;

std::string idOf(const std::string& key, uint8_t secretByte) {
    uint8_t secret[serverSecretSize];
    for (int i = 0; i < serverSecretSize; ++i) secret[i] = static_cast<uint8_t>(secretByte + i);
    uint8_t field[serverKeyField] = {};
    for (size_t i = 0; i < key.size() && i < 31; ++i) field[i] = static_cast<uint8_t>(key[i]);
    char id[serverProgramIdSize];
    serverProgramId(secret, field, id);
    return id;
}

TEST(ServerTableView, IdsAreStablePerKeyAndSecretAndShowNothingOfTheKey) {
    EXPECT_EQ(idOf("alpha", 1), idOf("alpha", 1));
    EXPECT_NE(idOf("alpha", 1), idOf("alpha", 2));
    std::set<std::string> ids;
    // Keys that differ only in their second block or their last byte still differ.
    for (const std::string key : {"alpha", "alphb", "0123456789abcdef0", "0123456789abcdef1",
                                  "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
        const std::string id = idOf(key, 7);
        EXPECT_EQ(id.size(), 16u);
        EXPECT_EQ(id.find(key.substr(0, 4)), std::string::npos);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 5u);
}

struct Seen {
    std::vector<ServerProgramView> views;
    std::vector<std::string> names;
};

TEST(ServerTableView, VisitsCopiesAndSignatureFollowTheTable) {
    TestServer s("table-view");
    ASSERT_TRUE(s.start(R"({"server": {"enable": true, "version": "v"}, "keys": [{"key": "k1"}, {"key": "k2"}]})"));
    ProgramRecord a = publishedRecord("one", "A", "k1", botSource("walker.qs"));
    ProgramRecord b = publishedRecord("two", "B", "k2", botSource("hunter.qs"));
    ASSERT_EQ(s.publish(a, loopback(30, 0, 1)).reply, PublishStored);
    ASSERT_EQ(s.publish(b, loopback(30, 0, 2)).reply, PublishStored);
    const uint32_t before = serverTableSignature(*s.server);

    uint8_t secret[serverSecretSize] = {9};
    std::vector<char> names(static_cast<size_t>(serverTableSize) * 260);
    Seen seen;
    ServerTableVisitor visitor;
    visitor.context = &seen;
    visitor.program = [](void* context, const ServerProgramView& view) {
        auto* s = static_cast<Seen*>(context);
        s->views.push_back(view);
        s->names.push_back(view.name.text);
    };
    ASSERT_EQ(serverVisitTable(*s.server, secret, reinterpret_cast<char(*)[260]>(names.data()),
                               visitor),
              2);
    ASSERT_EQ(seen.views.size(), 2u);
    EXPECT_EQ(seen.names[0], "one");
    EXPECT_EQ(std::string(seen.views[0].id).size(), 16u);
    EXPECT_NE(std::string(seen.views[0].id), std::string(seen.views[1].id));
    // Both files are in the database listing: each has a scoring position, and they differ.
    EXPECT_GE(seen.views[0].scoringOrder, 0);
    EXPECT_GE(seen.views[1].scoringOrder, 0);
    EXPECT_NE(seen.views[0].scoringOrder, seen.views[1].scoringOrder);

    ProgramRecord copy;
    ASSERT_TRUE(serverCopyForBattle(*s.server, 0, seen.views[0].checksum, copy));
    EXPECT_EQ(copy.key().text[0], 0);
    EXPECT_EQ(copy.source()[0], 0);
    EXPECT_GT(copy.imageSize(), 0u);
    EXPECT_FALSE(serverCopyForBattle(*s.server, 0, seen.views[0].checksum + 1, copy));
    EXPECT_FALSE(serverCopyForBattle(*s.server, 2, seen.views[0].checksum, copy));

    // A republish replaces the record in place: the signature sees it.
    ProgramRecord again = publishedRecord("one", "A", "k1", botSource("painter.qs"));
    ASSERT_EQ(s.publish(again, loopback(30, 0, 3)).reply, PublishStored);
    EXPECT_NE(serverTableSignature(*s.server), before);
    // A connection handler counts its exchange as it ends, which may be just after the client
    // has its reply: wait for it, within a bound.
    ServerStatusView status = serverStatusOf(*s.server);
    for (int waited = 0; status.exchanges < 3 && waited < 2000; waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        status = serverStatusOf(*s.server);
    }
    EXPECT_EQ(status.programs, 2);
    EXPECT_GE(status.exchanges, 3);
}

}  // namespace
