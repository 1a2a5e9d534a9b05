// The contest protocol with and without web load: downloads of a table of 16 programs by a
// client on loopback, exchanges per second, alone and while 4 threads fetch the ranking page
// and the ranking API from the web part as fast as it answers (their request rate is a
// counter). The web never holds the table's lock while it answers, so the two should be close.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "contest/client_sync.h"
#include "contest/protocol.h"
#include "contest/server.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "text/json.h"
#include "web/web_server.h"

namespace {

namespace fs = std::filesystem;

std::string botSource(const char* name) {
    std::string here = __FILE__;
    std::ifstream in(here.substr(0, here.rfind("/bench/")) + "/bots/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Contest {
    std::string root = (fs::temp_directory_path() / ("web-bench-" + std::to_string(::getpid())))
                           .string();
    std::string database = root + "/database";
    std::vector<uint8_t> region = std::vector<uint8_t>(0x4000000);
    std::vector<uint8_t> settingsRegion = std::vector<uint8_t>(1 << 20);
    MemoryPool pool, settingsPool;
    JsonDocument settings;
    Server* server = nullptr;
    WebServerHandle web;
    std::atomic<bool> frameRunning{true};
    std::thread frame;

    Contest() {
        fs::remove_all(root);
        fs::create_directories(database);
        settingsPool.create(settingsRegion.data(), static_cast<uint32_t>(settingsRegion.size()));
        settings.init(&settingsPool);
        std::string keys;
        for (int i = 0; i < 16; ++i) keys += std::string(i ? "," : "") + "{\"key\":\"b" + std::to_string(i) + "\"}";
        settings.load(("{\"server\":{\"enable\":true,\"version\":\"bench\",\"http rate\":0},"
                       "\"keys\":[" + keys + "]}").c_str());
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        ServerOptions options;
        options.databaseDirectory = database.c_str();
        options.listenAddress = parseDottedAddress("127.0.0.1");
        options.listenPort = 0;
        options.slotHold = 1;
        server = serverCreate(&pool, settings, ServerSink{}, options);
        frame = std::thread([this] {
            uint32_t last = clockMilliseconds();
            while (frameRunning) {
                sleepMilliseconds(2);
                uint32_t now = clockMilliseconds();
                serverUpdate(*server, now - last);
                last = now;
            }
        });
        const char* bots[] = {"walker.qs", "hunter.qs", "painter.qs", "defender.qs"};
        for (int i = 0; i < 16; ++i) {
            ProgramRecord r;
            r.clear();
            r.setName(("bot" + std::to_string(i)).c_str());
            r.setAuthor("bench");
            r.setKey(("b" + std::to_string(i)).c_str());
            const std::string source = botSource(bots[i % 4]);
            r.setSource(source.c_str(), static_cast<uint32_t>(source.size()));
            clientPublish(parseDottedAddress("127.0.0.1"), server->port, r,
                          parseDottedAddress(("127.0.1." + std::to_string(i + 1)).c_str()));
        }
        std::string error;
        web = webStart(*server, webConfigFrom(settings, 0), error);
    }
    ~Contest() {
        web.reset();
        frameRunning = false;
        frame.join();
        serverDestroy(server);
        fs::remove_all(root);
    }
};

// One download of the whole table from its own loopback address.
bool download(Contest& c, int n) {
    static std::vector<ProgramRecord> table(clientTableSize);
    static ClientSync sync;
    const uint32_t address = parseDottedAddress("127.0.0.1");
    if (sync.table != table.data()) sync.init(table.data(), address, c.server->port, "bench");
    // Every run of the benchmark has a server of its own, on a port of its own.
    sync.serverAddress = address;
    sync.serverPort = c.server->port;
    sync.knownCount = 0;
    sync.knownChecksum = 0;
    sync.restart();
    const std::string from = "127.2." + std::to_string((n >> 8) & 255) + "." + std::to_string((n & 255) + 1);
    sync.localAddress = parseDottedAddress(from.c_str());
    sync.step(clientConnectDelay + 1, true, true);
    // A failed attempt goes back to connecting: it counts as failed, not tried forever.
    for (int steps = 0; sync.state != SyncIdle && steps < 4 * clientTableSize; ++steps) {
        if (sync.state == SyncConnecting && steps > 2) return false;
        sync.step(0, true, true);
    }
    return sync.state == SyncIdle && sync.lastFailure == ClientOk;
}

void exchanges(benchmark::State& state) {
    Contest c;
    if (!c.web) {
        state.SkipWithError("the web part did not start");
        return;
    }
    const int loaders = static_cast<int>(state.range(0));
    std::atomic<bool> loading{true};
    std::atomic<int64_t> requests{0};
    std::vector<std::thread> load;
    for (int t = 0; t < loaders; ++t) {
        load.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", webPort(*c.web));
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            while (loading) {
                auto r = client.Get(t % 2 ? "/api/ranking" : "/");
                if (r && r->status == 200) ++requests;
            }
        });
    }
    int n = 0;
    int64_t failed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!download(c, n++)) ++failed;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    loading = false;
    for (auto& t : load) t.join();
    state.counters["exchanges_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["web_requests_per_s"] = static_cast<double>(requests.load()) / seconds;
}

}  // namespace

// Argument: web load threads (0: none).
BENCHMARK(exchanges)->Arg(0)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
