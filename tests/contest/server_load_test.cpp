// The server under load on localhost: 32 clients at once, 10,000 exchanges in all, publishes
// and synchronisations mixed, reloads running meanwhile. Nothing a client was told is stored
// may go missing: after every reply 0, that client's next download holds its record byte for
// byte. Each exchange comes from an address of its own, since the server refuses an address it
// has just served; the slots themselves are free again as soon as an exchange ends, so the
// server keeps its default hold and the test reports the exchanges served per second.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "server_fixture.h"

namespace {

using namespace servertest;

constexpr int kClients = 32;
constexpr int kExchanges = 10000;

TEST(ServerLoad, ThirtyTwoClientsLoseNothing) {
    TestServer s("load");
    s.options.reloadEvery = 1500;  // and rebuild the table from the files all along
    std::string config = "{\"server\": {\"enable\": true, \"version\": \"load\"}, \"keys\": [";
    for (int i = 0; i < kClients; ++i) {
        config += (i ? ", " : "") + std::string("{\"key\": \"c") + std::to_string(i) + "\"}";
    }
    ASSERT_TRUE(s.start(config + "]}"));
    const char* const bots[] = {"walker.qs", "hunter.qs", "painter.qs", "defender.qs"};
    std::vector<std::string> sources;
    for (const char* b : bots) sources.push_back(botSource(b));

    std::atomic<int> publishes{0}, downloads{0}, retries{0}, lost{0}, wrong{0};
    std::vector<std::thread> clients;
    uint32_t started = clockMilliseconds();
    for (int t = 0; t < kClients; ++t) {
        clients.emplace_back([&, t] {
            int mine = kExchanges / kClients + (t < kExchanges % kClients ? 1 : 0);
            uint32_t random = 2166136261u ^ static_cast<uint32_t>(t);
            int addressNumber = 0;
            bool havePublished = false;
            ProgramRecord expected;
            std::string prefix = "c" + std::to_string(t) + "-";
            int done = 0;
            while (done < mine) {
                random = random * 1664525u + 1013904223u;
                ++addressNumber;
                uint32_t from = loopback(10 + t, addressNumber >> 8, (addressNumber & 255) + 1);
                if ((random >> 16) % 10 < 4) {
                    std::string name = prefix + std::to_string(done);
                    ProgramRecord r =
                        publishedRecord(name, "load", "c" + std::to_string(t),
                                        sources[(random >> 8) % 4], static_cast<uint8_t>(done));
                    PublishOutcome outcome = s.publish(r, from);
                    if (outcome.reply != PublishStored) {
                        ++retries;  // refused for want of a slot: try again
                        continue;
                    }
                    expected = expectedDownload(r);
                    havePublished = true;
                    ++publishes;
                } else {
                    Download d = s.download(from, "load");
                    if (!d.ok) {
                        ++retries;
                        continue;
                    }
                    if (havePublished) {
                        int found = 0;
                        for (const ProgramRecord& r : d.records) {
                            if (std::string(r.name().text).rfind(prefix, 0) != 0) continue;
                            ++found;
                            if (recordBytes(r) != recordBytes(expected)) ++wrong;
                        }
                        if (found != 1) ++lost;
                    }
                    ++downloads;
                }
                ++done;
            }
        });
    }
    for (std::thread& c : clients) c.join();
    uint32_t elapsed = clockMilliseconds() - started;
    EXPECT_EQ(publishes + downloads, kExchanges);
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(publishes.load(), 0);
    EXPECT_GT(downloads.load(), 0);
    // Exchanges refused for want of a free slot (or cut by a time-out on a busy machine) were
    // tried again; how many depends on the machine, so they are only reported.
    std::cout << "publishes " << publishes << " downloads " << downloads << " retries " << retries
              << " exchanges/s " << kExchanges * 1000.0 / (elapsed ? elapsed : 1) << "\n";
}

}  // namespace
