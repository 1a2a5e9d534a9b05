// The battle turns: a few at once, a short queue, then a refusal the site answers with 503 and
// Retry-After; and the site's routes over a snapshot made by hand.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "contest/server_fixture.h"
#include "web/web_site.h"

namespace {

WebProgram program(int place, const std::string& id, int order) {
    WebProgram p;
    p.place = place;
    p.id = id;
    p.name = "p" + std::to_string(place);
    p.battles = 2;
    p.wins = 1;
    p.checksum = 1000u + static_cast<uint32_t>(place);
    p.seed = static_cast<uint32_t>(place);
    p.scoringOrder = order;
    return p;
}

std::shared_ptr<WebSnapshot> threePrograms() {
    auto s = std::make_shared<WebSnapshot>();
    s->programs = {program(0, "000000000000000a", 2), program(1, "000000000000000b", 0),
                   program(2, "000000000000000c", 1)};
    finishSnapshot(*s);
    return s;
}

// A record copy whose call number blockAt waits until released, so that a turn stays taken.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    int blockAt = -1;
    bool released = false;
    int calls = 0;
    ProgramRecord record;
    Gate() {
        record = servertest::expectedDownload(servertest::publishedRecord(
            "w", "a", "k", servertest::botSource("walker.qs")));
    }
    bool copy(ProgramRecord& out) {
        std::unique_lock<std::mutex> hold(lock);
        const int call = ++calls;
        changed.notify_all();
        if (call == blockAt) changed.wait(hold, [this] { return released; });
        out = record;
        return true;
    }
    void waitCalls(int n) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return calls >= n; });
    }
    void release() {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }
};

TEST(WebBattles, BeyondTheTurnsAndTheQueueABattleIsRefusedWithRetryAfter) {
    Gate gate;
    // A program page copies two records per missing result; after its first battle it holds
    // the one turn while it copies the next pair's records, and the third copy waits.
    gate.blockAt = 3;
    WebBattleLimits limits;
    limits.running = 1;
    limits.waiting = 0;
    WebBattles battles(limits, [&](const WebProgram&, ProgramRecord& out) {
        return gate.copy(out);
    });
    auto snapshot = threePrograms();
    WebSite site(WebSource{[&] { return std::shared_ptr<const WebSnapshot>(snapshot); },
                           [] { return WebStatus{}; }},
                 battles);
    std::thread page([&] {
        WebRequest r;
        r.path = "/api/program/000000000000000a";
        EXPECT_EQ(site.handle(r).status, 200);
    });
    gate.waitCalls(3);
    WebRequest r;
    r.path = "/api/battle/000000000000000b/000000000000000c";
    const WebResponse answer = site.handle(r);
    gate.release();
    page.join();
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.header("Retry-After"), std::to_string(webRetryAfterSeconds));
    EXPECT_EQ(answer.content().rfind("{\"error\":", 0), 0u);
    // With the turn free again the same trace is played.
    const WebResponse later = site.handle(r);
    EXPECT_EQ(later.status, 200);
    EXPECT_EQ(later.content().rfind("{\"result\":", 0), 0u);
}

TEST(WebBattles, SidesFollowTheScoringOrderAndResultsAreCached) {
    Gate gate;
    WebBattles battles(WebBattleLimits{}, [&](const WebProgram&, ProgramRecord& out) {
        return gate.copy(out);
    });
    auto snapshot = threePrograms();
    std::vector<WebResult> results;
    bool complete = false;
    ASSERT_EQ(battles.results(*snapshot, snapshot->programs[0], results, complete),
              WebBattleStatus::Ok);
    EXPECT_TRUE(complete);
    ASSERT_EQ(results.size(), 2u);
    // Program a is last in the scoring order: side 2 against both.
    EXPECT_EQ(results[0].opponent->id, "000000000000000b");
    EXPECT_EQ(results[0].side, 2);
    EXPECT_EQ(results[1].side, 2);
    const int played = battles.battlesPlayed();
    EXPECT_EQ(played, 2);
    ASSERT_EQ(battles.results(*snapshot, snapshot->programs[1], results, complete),
              WebBattleStatus::Ok);
    EXPECT_EQ(battles.battlesPlayed(), played + 1);  // b against a was played already
    EXPECT_EQ(results[0].side, 1);
}

TEST(WebBattles, AProgramThatDidNotPlayHasNoResults) {
    WebBattles battles(WebBattleLimits{}, [](const WebProgram&, ProgramRecord&) { return false; });
    auto snapshot = threePrograms();
    snapshot->programs[2].battles = 0;
    std::vector<WebResult> results;
    bool complete = false;
    ASSERT_EQ(battles.results(*snapshot, snapshot->programs[2], results, complete),
              WebBattleStatus::Ok);
    EXPECT_TRUE(results.empty());
    // A copy that fails means the table changed under the request.
    EXPECT_EQ(battles.results(*snapshot, snapshot->programs[0], results, complete),
              WebBattleStatus::Gone);
}

}  // namespace
