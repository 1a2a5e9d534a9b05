// The web part against a real contest server on loopback: every route over real HTTP, the
// fields of the API, results and traces that are the scoring run's own battles, nothing of a
// key or a source in any answer, the cache validators, and the limits on hostile requests.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <regex>
#include <sys/stat.h>

#include "battle/battle.h"
#include "contest/server_database.h"
#include "contest/server_fixture.h"
#include "contest/server_scoring.h"
#include "text/json.h"
#include "web/web_server.h"

namespace {

using namespace servertest;

// The index in this list also picks a bot's key, its source marker and its publishing address. The
// records are named by the first six letters, "walker", "hunter", "painte" and "defend", which
// have to stay distinct because a later test pairs records by name.
const char* const kBots[] = {"walker.qs", "hunter.qs", "painter.qs", "defender.qs"};
// A bot's key is this word followed by its index, and the key is also the name of its record file
// in the database directory. One search for the word therefore finds any of the four keys.
const char* const kSecretWord = "zq-private-key";  // part of every key below

// The http text is pasted straight after the version value, so it has to be empty or start with a
// comma, as ", \"http rate\": 0" does. The separator goes before each key but the first, which
// avoids a trailing comma in the JSON.
std::string configText(const std::string& http) {
    std::string keys;
    for (int i = 0; i < 4; ++i) {
        keys += std::string(i ? ", " : "") + "{\"key\": \"" + kSecretWord + std::to_string(i) +
                "\"}";
    }
    return "{\"server\": {\"enable\": true, \"version\": \"web\"" + http + "}, \"keys\": [" +
           keys + "]}";
}

// A contest of the four sample bots after one scoring run and a reload, with its web part.
struct Contest {
    // Declared first and so destroyed last: the web part is started over this server and must not
    // outlive it.
    TestServer server;
    WebServerHandle web;
    // Stays null when the server or the web part did not start, so a test asserts c.web before its
    // first get().
    std::unique_ptr<httplib::Client> http;

    // The default passes a rate of 0, because the other tests send long runs of requests that must
    // all be answered. Only the hostile test passes a rate of its own.
    explicit Contest(const std::string& name, const std::string& extra = ", \"http rate\": 0")
        : server(name) {
        // A constructor cannot use the fatal ASSERT macros, since they return a value. It leaves
        // early instead with web empty, and the test's own ASSERT_TRUE(c.web) stops there.
        if (!server.start(configText(extra))) return;
        for (int i = 0; i < 4; ++i) {
            std::string source = botSource(kBots[i]);
            // A source line that no answer may ever show.
            source += "\n// source-marker-" + std::to_string(i) + "\n";
            ProgramRecord r = publishedRecord(std::string(kBots[i]).substr(0, 6), "Samples",
                                              kSecretWord + std::to_string(i), source,
                                              static_cast<uint8_t>(i * 40));
            EXPECT_EQ(server.publish(r, loopback(20, 0, i + 1)).reply, PublishStored);
        }
        // The count is read before the run starts. Read afterwards, it could already include a
        // quick run, and the loop would wait its full 20 seconds for a change that had happened.
        // The loop itself reports no timeout.
        const int32_t runs = server.server->scoringRuns.load();
        EXPECT_TRUE(serverStartScoring(*server.server));
        for (int waited = 0; server.server->scoringRuns.load() == runs && waited < 20000;
             waited += 10) {
            sleepMilliseconds(10);
        }
        serverReload(*server.server);
        std::string error;
        // Port 0 lets the system choose a free port and webPort tells which one it was, so tests
        // do not compete for a fixed number.
        web = webStart(*server.server, webConfigFrom(server.settings, 0), error);
        EXPECT_TRUE(web) << error;
        if (!web) return;
        http = std::make_unique<httplib::Client>("127.0.0.1", webPort(*web));
        http->set_connection_timeout(5);
        // Longer than the connection timeout because a program or battle request may have to play
        // battles before it can answer.
        http->set_read_timeout(20);
    }
    // The web part goes first, while the contest server it works on is still there.
    ~Contest() {
        web.reset();
        server.stop();
    }

    // The result is false when no answer came at all, so callers check it before they use the
    // arrow. An error status such as 404 is still a true result.
    httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
        return http->Get(path.c_str(), headers);
    }
};

// One answer parsed into a pool of its own. The members are destroyed in reverse, so the document
// goes before its pool and the pool before the region it lies in. The readers below give a value
// that no correct answer holds when a path is missing, so a lost field fails the comparison
// instead of crashing the test.
struct Parsed {
    std::vector<uint8_t> region = std::vector<uint8_t>(8 << 20);
    MemoryPool pool;
    JsonDocument doc;
    explicit Parsed(const std::string& text) {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        doc.init(&pool);
        ok = doc.load(text.c_str());
    }
    // This initializer runs before the constructor's body although it stands below it, so it does
    // not overwrite the result of load().
    bool ok = false;
    // A missing path gives -1, which is why a check such as "at least 0" also proves that the
    // field is there.
    double number(const std::string& path) const {
        const JsonNode* n = doc.findPath(path.c_str());
        return n != nullptr ? n->number : -1.0;
    }
    // A missing field and one that is not a string, such as null, both give the empty text. The
    // status test waits on that.
    std::string text(const std::string& path) const {
        const JsonNode* n = doc.findPath(path.c_str());
        return n != nullptr && n->type == JsonString ? n->text.text() : "";
    }
    // Tells a missing list, -1, from an empty one, 0. A loop up to either runs no step.
    int count(const std::string& path) const {
        const JsonNode* n = doc.findPath(path.c_str());
        return n != nullptr ? n->children.count : -1;
    }
};

// The ids come in the order of the ranking, so ids[a] belongs to row a of the downloaded table. A
// failed request gives an empty list, which the callers catch by asserting the size.
std::vector<std::string> rankingIds(Contest& c) {
    auto r = c.get("/api/ranking");
    std::vector<std::string> ids;
    if (!r) return ids;
    Parsed p(r->body);
    for (int i = 0; i < p.count("programs"); ++i) {
        ids.push_back(p.text("programs[" + std::to_string(i) + "].id"));
    }
    return ids;
}

TEST(WebServer, RankingFollowsTheTableWithIdsThatAreNotKeys) {
    Contest c("web-ranking");
    ASSERT_TRUE(c.web);
    auto r = c.get("/api/ranking");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    Parsed p(r->body);
    ASSERT_TRUE(p.ok) << r->body;
    ASSERT_EQ(p.count("programs"), 4);
    // The same table fetched through the contest's own exchange is the reference for the web
    // answer.
    Download table = c.server.download(loopback(21, 0, 1), "web");
    ASSERT_TRUE(table.ok);
    EXPECT_EQ(static_cast<uint32_t>(p.number("checksum")), table.checksum);
    for (int i = 0; i < 4; ++i) {
        const std::string at = "programs[" + std::to_string(i) + "].";
        const ProgramRecord& record = table.records[static_cast<size_t>(i)];
        // Places count from 0, so the leader's place equals its index.
        EXPECT_EQ(p.number(at + "place"), i);
        EXPECT_EQ(p.text(at + "name"), record.name().text);
        EXPECT_EQ(p.text(at + "author"), "Samples");
        EXPECT_EQ(p.number(at + "battles"), record.battles());
        EXPECT_EQ(p.number(at + "wins"), record.wins());
        // The ratio travels as decimal text, and 2 wins in 3 battles has no finite decimal form,
        // hence the tolerance. A record without battles must show 0 and not a division by zero.
        EXPECT_NEAR(p.number(at + "ratio"),
                    record.battles() ? static_cast<double>(record.wins()) / record.battles() : 0,
                    1e-6);
        // regex_match has to cover the whole text, so 15 or 17 digits fail, as do capital letters.
        EXPECT_TRUE(std::regex_match(p.text(at + "id"), std::regex("[0-9a-f]{16}")));
    }
    // The ids stay while the keys do: a second web part over the same database names them alike.
    const std::vector<std::string> before = rankingIds(c);
    // The first web part is gone before the second starts, so the ids cannot come from anything it
    // held in memory.
    c.web.reset();
    std::string error;
    c.web = webStart(*c.server.server, webConfigFrom(c.server.settings, 0), error);
    ASSERT_TRUE(c.web) << error;
    // The new web part may have another port, so the old client is of no use.
    c.http = std::make_unique<httplib::Client>("127.0.0.1", webPort(*c.web));
    EXPECT_EQ(rankingIds(c), before);
    // The secret is the server's own: readable by its user only.
    struct stat info {};
    ASSERT_EQ(::stat((c.server.database + "/.web-secret").c_str(), &info), 0);
    // The mask drops the file type bits from the mode. 0600 is read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(WebServer, NoAnswerHoldsAKeyOrASource) {
    Contest c("web-private");
    ASSERT_TRUE(c.web);
    const std::vector<std::string> ids = rankingIds(c);
    ASSERT_EQ(ids.size(), 4u);
    // With four ids under three prefixes and the two battle paths this makes 18 requests, over
    // pages, API, pictures and a static file.
    std::vector<std::string> paths = {"/", "/api/ranking", "/api/status", "/static/site.js"};
    for (const std::string& id : ids) {
        for (const char* prefix : {"/program/", "/api/program/", "/picture/"}) {
            paths.push_back(prefix + id);
        }
    }
    paths.push_back("/battle/" + ids[0] + "/" + ids[1]);
    paths.push_back("/api/battle/" + ids[0] + "/" + ids[1]);
    for (const std::string& path : paths) {
        auto r = c.get(path);
        ASSERT_TRUE(r) << path;
        // An error page would hold neither word and pass the searches for nothing, so the status
        // has to be 200 first.
        EXPECT_EQ(r->status, 200) << path;
        EXPECT_EQ(r->body.find(kSecretWord), std::string::npos) << path;
        // The marker is searched without its number, so one search covers the sources of all four
        // bots.
        EXPECT_EQ(r->body.find("source-marker"), std::string::npos) << path;
    }
}

TEST(WebServer, ResultsAndTracesAreTheScoringRunsBattles) {
    Contest c("web-battles");
    ASSERT_TRUE(c.web);
    const std::vector<std::string> ids = rankingIds(c);
    ASSERT_EQ(ids.size(), 4u);
    // Each program's results of the last run add up to its battles and wins in the table.
    for (const std::string& id : ids) {
        auto r = c.get("/api/program/" + id);
        ASSERT_TRUE(r);
        Parsed p(r->body);
        ASSERT_TRUE(p.ok) << r->body;
        // Four programs meet each other once, so each has three results, one for each opponent.
        ASSERT_EQ(p.count("results"), 3) << r->body;
        ASSERT_TRUE(p.doc.findPath("complete") != nullptr);
        // The flag is asserted to exist in the line above because findPath gives null for a
        // missing path.
        EXPECT_EQ(p.doc.findPath("complete")->boolean, 1);
        int wins = 0;
        for (int k = 0; k < 3; ++k) {
            const std::string at = "results[" + std::to_string(k) + "].";
            // The comparison adds 1 for a win and 0 for any other result.
            wins += p.text(at + "result") == "win";
            const int side = static_cast<int>(p.number(at + "side"));
            EXPECT_TRUE(side == 1 || side == 2);
            EXPECT_NE(p.text(at + "opponent"), id);
        }
        EXPECT_EQ(wins, static_cast<int>(p.number("wins"))) << r->body;
        EXPECT_EQ(p.number("battles"), 3);
    }
    // A trace's outcome is the headless battle of the two stored records.
    Download table = c.server.download(loopback(21, 0, 2), "web");
    ASSERT_TRUE(table.ok);
    // Filled in table order: the outer loop walks the downloaded records and the inner one looks
    // for the file with the same name. So stored[a] and ids[a] are the same program, on which the
    // battles below depend. Two equal names would add extra entries and fail the size check.
    std::vector<ProgramRecord> stored;
    for (const ProgramRecord& shown : table.records) {
        for (int i = 0; i < 4; ++i) {
            ProgramRecord file;
            const std::string path = c.server.database + "/" + kSecretWord + std::to_string(i);
            ASSERT_TRUE(serverReadRecord(path.c_str(), file));
            if (std::string(file.name().text) == shown.name().text) stored.push_back(file);
        }
    }
    ASSERT_EQ(stored.size(), 4u);
    std::vector<uint8_t> region(headlessBattlePoolSize);
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
            // A program has no battle against itself. Both orders of a pair are asked for, 12
            // battles in all, because the sides are part of the outcome.
            if (a == b) continue;
            auto r = c.get("/api/battle/" + ids[a] + "/" + ids[b]);
            ASSERT_TRUE(r);
            ASSERT_EQ(r->status, 200);
            // The reader of the settings takes no arrays in arrays: the fields are read by
            // pattern, the frames counted by their opening five numbers and tile list.
            const std::string& t = r->body;
            // Joins the pattern's two groups with a space. A pattern for a single number carries
            // an empty second group, so its result ends in a space: a time of 900 gives "900 ". No
            // match gives "?", which equals no expected text.
            auto field = [&t](const std::string& pattern) {
                std::smatch m;
                return std::regex_search(t, m, std::regex(pattern)) ? m[1].str() + " " + m[2].str()
                                                                     : std::string("?");
            };
            // A new pool over the same region starts each battle with all of the memory free,
            // without another allocation.
            MemoryPool pool;
            pool.create(region.data(), static_cast<uint32_t>(region.size()));
            const BattleOutcome o = playHeadlessBattle(&pool, stored[a], stored[b]);
            // The anchor also demands that the result is the first field of the answer.
            EXPECT_EQ(field(R"(^\{"result":(\d+)(),)"), std::to_string(o.result) + " ");
            EXPECT_EQ(field(R"("painted":\[(\d+),(\d+)\])"),
                      std::to_string(o.painted1) + " " + std::to_string(o.painted2));
            EXPECT_EQ(field(R"("time":(\d+)(),)"), std::to_string(o.timePlayed) + " ");
            EXPECT_EQ(field(R"("seeds":\[(\d+),(\d+)\])"),
                      std::to_string(stored[a].seed()) + " " + std::to_string(stored[b].seed()));
            const std::regex frame(R"(\[-?\d+,-?\d+,-?\d+,-?\d+,\d+,\[)");
            const auto frames = std::distance(std::sregex_iterator(t.begin(), t.end(), frame),
                                              std::sregex_iterator());
            // One frame for the start and one per world step.
            EXPECT_EQ(frames, o.timePlayed / static_cast<int>(battleStep) + 1);
        }
    }
}

TEST(WebServer, UnknownPathsAndIdsAreNotFound) {
    Contest c("web-missing");
    ASSERT_TRUE(c.web);
    const std::vector<std::string> ids = rankingIds(c);
    ASSERT_EQ(ids.size(), 4u);
    // Where json is set, the body must be the API's error object. For the other paths only the
    // status is checked.
    struct Case {
        std::string path;
        int status;
        bool json;
    };
    // The ids go wrong one way at a time: well formed but unknown, one digit short, one character
    // too long, with a slash behind. The two static files that do exist show that the static route
    // works, so the 404 for the path with dots is not that of a dead route.
    const std::vector<Case> cases = {
        {"/nothing", 404, false},
        {"/program/0123456789abcdef", 404, false},
        {"/program/" + ids[0] + "/", 404, false},
        {"/api/program/0123456789abcdef", 404, true},
        {"/api/program/" + ids[0].substr(0, 15), 404, true},
        {"/api/program/" + ids[0] + "x", 404, true},
        {"/api/battle/" + ids[0] + "/" + ids[0], 404, true},
        {"/api/battle/" + ids[0], 404, true},
        {"/api/nothing", 404, true},
        {"/static/../assets/config.json", 404, false},
        {"/static/site.css", 200, false},
        {"/static/rank1.png", 200, false},
        {"//", 404, false},
    };
    for (const Case& k : cases) {
        auto r = c.get(k.path);
        ASSERT_TRUE(r) << k.path;
        EXPECT_EQ(r->status, k.status) << k.path;
        if (k.json) {
            // rfind from position 0 can only match at the very start, so this is a test for a
            // prefix.
            EXPECT_EQ(r->body.rfind("{\"error\":", 0), 0u) << k.path << " " << r->body;
        }
    }
}

TEST(WebServer, RankingAnswersHeadAndItsValidators) {
    Contest c("web-cache");
    ASSERT_TRUE(c.web);
    for (const char* path : {"/", "/api/ranking"}) {
        auto full = c.get(path);
        ASSERT_TRUE(full);
        const std::string etag = full->get_header_value("ETag");
        const std::string modified = full->get_header_value("Last-Modified");
        // The validators are sent back below, and an empty one would make those requests
        // meaningless.
        ASSERT_FALSE(etag.empty());
        ASSERT_FALSE(modified.empty());
        // HEAD must give the headers of GET, the validator among them, without the body.
        auto head = c.http->Head(path);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
        EXPECT_TRUE(head->body.empty());
        EXPECT_EQ(head->get_header_value("ETag"), etag);
        auto same = c.get(path, {{"If-None-Match", etag}});
        ASSERT_TRUE(same);
        EXPECT_EQ(same->status, 304);
        EXPECT_TRUE(same->body.empty());
        // The date sent back is the one just received. Not modified since then means 304, even
        // though HTTP dates only count whole seconds.
        auto since = c.get(path, {{"If-Modified-Since", modified}});
        ASSERT_TRUE(since);
        EXPECT_EQ(since->status, 304);
        // A foreign tag must get the full answer, which rules out a server that answers every
        // conditional request with 304.
        auto other = c.get(path, {{"If-None-Match", "\"something-else\""}});
        ASSERT_TRUE(other);
        EXPECT_EQ(other->status, 200);
    }
    // A publish changes the table, and with it the validator.
    const std::string before = c.get("/api/ranking")->get_header_value("ETag");
    ProgramRecord r = publishedRecord("newbie", "Samples", std::string(kSecretWord) + "0",
                                      botSource("walker.qs"), 9);
    ASSERT_EQ(c.server.publish(r, loopback(22, 0, 1)).reply, PublishStored);
    std::string after = before;
    // The web part may show a publish a little later, so the tag is polled for up to 5 seconds. If
    // it never changes, the check after the loop fails.
    for (int waited = 0; after == before && waited < 5000; waited += 20) {
        sleepMilliseconds(20);
        after = c.get("/api/ranking")->get_header_value("ETag");
    }
    EXPECT_NE(after, before);
}

TEST(WebServer, HostileRequestsAreRefused) {
    Contest c("web-hostile", ", \"http rate\": 5");
    ASSERT_TRUE(c.web);
    // The path exists for GET, so the refusal is about the method: 405 and not 404.
    auto post = c.http->Post("/api/ranking", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
    httplib::Headers many;
    // Each header has its own name, and the 60 come on top of those the client adds itself. 431 is
    // the status for too many or too large header fields.
    for (int i = 0; i < 60; ++i) many.emplace("X-Filler-" + std::to_string(i), "1");
    auto crowded = c.get("/", many);
    ASSERT_TRUE(crowded);
    EXPECT_EQ(crowded->status, 431);
    // Five a second with bursts of ten: a quick run of requests meets the limit.
    int limited = 0;
    std::string retry;
    for (int i = 0; i < 30; ++i) {
        auto r = c.get("/api/status");
        // A refused request still gets a proper HTTP answer, not a dropped connection.
        ASSERT_TRUE(r);
        if (r->status == 429) {
            ++limited;
            retry = r->get_header_value("Retry-After");
        }
    }
    // More than 10 refusals leave at most 19 answered requests. Ten of them can come from the
    // burst and nine from the refill at five a second, so the check holds while the loop takes
    // less than about 1.8 seconds.
    EXPECT_GT(limited, 10);
    // A new turn comes after 0.2 seconds, but Retry-After counts whole seconds, so the smallest
    // useful value is 1.
    EXPECT_EQ(retry, "1");
}

TEST(WebServer, StatusCountsProgramsExchangesAndTheLastRun) {
    Contest c("web-status");
    ASSERT_TRUE(c.web);
    // The constructor's run is already in this count, so the loop waits for one more.
    const int32_t runs = c.server.server->scoringRuns.load();
    ASSERT_TRUE(serverStartScoring(*c.server.server));
    for (int waited = 0; c.server.server->scoringRuns.load() == runs && waited < 20000;
         waited += 10) {
        sleepMilliseconds(10);
    }
    std::string start;
    // The answer may trail the end of the run, so it is polled until the start time is a text.
    for (int waited = 0; start.empty() && waited < 5000; waited += 20) {
        Parsed p(c.get("/api/status")->body);
        start = p.text("scoring.last_start");
        if (start.empty()) sleepMilliseconds(20);
    }
    Parsed p(c.get("/api/status")->body);
    EXPECT_EQ(p.number("programs"), 4);
    // The constructor's four publishes are the lower bound; other exchanges may count too.
    EXPECT_GE(p.number("exchanges"), 4);
    EXPECT_TRUE(std::regex_match(start, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << start;
    EXPECT_GE(p.number("scoring.last_seconds"), 0.0);
    // Only the presence is checked, as the value depends on the moment of the request.
    EXPECT_TRUE(p.doc.findPath("scoring.running") != nullptr);
}

TEST(WebServer, OffWithoutAPortAndAFaultySecretIsRefused) {
    TestServer s("web-off");
    ASSERT_TRUE(s.start(configText("")));
    std::string error;
    // Neither the settings nor the call names a port. That means off, which is no error: the
    // handle is empty and so is the message.
    EXPECT_FALSE(webStart(*s.server, webConfigFrom(s.settings), error));
    EXPECT_TRUE(error.empty());
    // With port 0 given, the secret is the only reason left to refuse. The message must then be
    // filled, which shows because it was checked to be empty before.
    WebConfig bad = webConfigFrom(s.settings, 0);
    bad.secret = "not hex";
    EXPECT_FALSE(webStart(*s.server, bad, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
