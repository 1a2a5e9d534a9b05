// Server benchmarks.
//
// scoringRun: every program against every other one, headless, as the server's scoring run
// plays them, for 64 and 256 programs on 1 thread and on every processor, and for a full table
// of 1,024 (523,776 battles) on every processor. The programs are the four sample bots, each
// entered many times (the scoring seeds make their games differ).
//
// exchanges: the server's capacity on loopback. A server as ortivex-cli serve runs it (its
// default 2.1 s hold of a client address that was just served, a database on disk written
// durably, a frame thread driving its timers) and 32 clients at once, each publishing (4 in 10,
// one of the sample bots under a key of its own) or downloading the table, as fast as replies
// come. Since the server refuses an address it served within the hold, every exchange comes
// from an address of its own: client t uses 127.(10+t).x.y. Reported: exchanges served per
// second (aim: hundreds), and how many were refused for want of a slot and tried again.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "battle/program_record.h"
#include "contest/client_sync.h"
#include "contest/protocol.h"
#include "contest/server.h"
#include "contest/server_scoring.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "text/json.h"

namespace {

const char* const botNames[] = {"walker.qs", "hunter.qs", "painter.qs", "defender.qs"};

// A sample bot's source, from the bots beside this file's folder in the source tree.
std::string botSource(const char* name) {
    std::string here = __FILE__;
    std::string folder = here.substr(0, here.rfind("/bench/")) + "/bots/";
    std::ifstream in(folder + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<ProgramRecord> botRecords() {
    std::vector<ProgramRecord> records;
    for (const char* name : botNames) {
        std::string source = botSource(name);
        ProgramRecord r;
        r.clear();
        r.setName(name);
        std::vector<uint8_t> region(recordBuildPoolSize);
        MemoryPool pool;
        pool.create(region.data(), recordBuildPoolSize);
        BuildJob job;
        buildRecordProgram(r, source.c_str(), static_cast<uint32_t>(source.size()), pool, job);
        records.push_back(r);
    }
    return records;
}

void scoringRun(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    int32_t threads = static_cast<int32_t>(state.range(1));
    if (threads == 0) threads = processorCount();
    const std::vector<ProgramRecord> bots = botRecords();
    std::vector<ProgramRecord> records(static_cast<size_t>(count));
    for (auto _ : state) {
        for (int32_t i = 0; i < count; ++i) records[static_cast<size_t>(i)] = bots[i % 4];
        uint64_t seed = 1;
        if (!scoringPlayAll(records.data(), count, &seed, threads, nullptr, ScoringReport{})) {
            state.SkipWithError("the scoring data is in use");
        }
    }
    state.counters["battles"] = count * (count - 1) / 2;
    state.counters["threads"] = threads;
}

constexpr int32_t benchClients = 32;
constexpr int32_t exchangesPerClient = 100;  // per iteration

// One synchronisation as the game's client runs it, from the given address; true when the
// whole table arrived.
bool download(uint32_t server, uint16_t port, uint32_t from, ProgramRecord* table,
              ClientSync& sync) {
    if (sync.table != table) sync.init(table, server, port, "bench");
    sync.knownCount = 0;
    sync.knownChecksum = 0;
    sync.restart();
    sync.localAddress = from;
    sync.step(clientConnectDelay + 1, true, true);
    do {
        sync.step(0, true, true);
    } while (sync.state != SyncIdle);
    return sync.lastFailure == ClientOk && !sync.versionMismatch;
}

void exchanges(benchmark::State& state) {
    namespace fs = std::filesystem;
    const std::string root =
        (fs::temp_directory_path() / ("ortivex-server-bench-" + std::to_string(::getpid())))
            .string();
    const std::string database = root + "/database";
    fs::remove_all(root);
    fs::create_directories(database);

    std::vector<uint8_t> settingsRegion(1 << 20);
    MemoryPool settingsPool;
    settingsPool.create(settingsRegion.data(), static_cast<uint32_t>(settingsRegion.size()));
    JsonDocument settings;
    settings.init(&settingsPool);
    std::string config = "{\"server\": {\"enable\": true, \"version\": \"bench\"}, \"keys\": [";
    for (int32_t i = 0; i < benchClients; ++i) {
        config += (i ? ", " : "") + std::string("{\"key\": \"c") + std::to_string(i) + "\"}";
    }
    config += "]}";
    if (!settings.load(config.c_str())) {
        state.SkipWithError("the settings do not load");
        return;
    }
    std::vector<uint8_t> region(0x4000000);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    ServerOptions options;  // the default hold, reload and scoring timers
    options.databaseDirectory = database.c_str();
    const uint32_t host = parseDottedAddress("127.0.0.1");
    options.listenAddress = host;
    options.listenPort = 0;
    Server* server = serverCreate(&pool, settings, ServerSink{}, options);
    if (server == nullptr || !server->listening) {
        state.SkipWithError("the server does not listen");
        if (server != nullptr) serverDestroy(server);
        return;
    }
    const uint16_t port = server->port;

    // The frame thread of the game or of ortivex-cli serve: the server's timers.
    std::atomic<bool> running{true};
    std::thread frame([&] {
        uint32_t last = clockMilliseconds();
        while (running) {
            sleepMilliseconds(5);
            const uint32_t now = clockMilliseconds();
            serverUpdate(*server, now - last);
            last = now;
        }
    });

    std::vector<std::string> sources;
    for (const char* name : botNames) sources.push_back(botSource(name));
    std::vector<int32_t> addressNumbers(benchClients, 0);
    // Each client's table, as a game has one (left uninitialised: a download writes only the
    // records it receives), and its synchronisation.
    std::vector<std::unique_ptr<ProgramRecord[]>> tables;
    for (int32_t t = 0; t < benchClients; ++t) {
        tables.emplace_back(new ProgramRecord[clientTableSize]);
    }
    std::vector<ClientSync> syncs(benchClients);
    std::atomic<int64_t> served{0}, refused{0}, failed{0};

    for (auto _ : state) {
        std::vector<std::thread> clients;
        for (int32_t t = 0; t < benchClients; ++t) {
            clients.emplace_back([&, t] {
                uint32_t random = 2166136261u ^ static_cast<uint32_t>(t) ^
                                  static_cast<uint32_t>(addressNumbers[t]) * 40503u;
                int32_t done = 0, attempts = 0;
                while (done < exchangesPerClient && attempts < 20 * exchangesPerClient) {
                    ++attempts;
                    random = random * 1664525u + 1013904223u;
                    const int32_t n = ++addressNumbers[t];
                    const std::string text = "127." + std::to_string(10 + t) + "." +
                                             std::to_string((n >> 8) & 255) + "." +
                                             std::to_string((n & 255) + 1);
                    const uint32_t from = parseDottedAddress(text.c_str());
                    bool ok;
                    if ((random >> 16) % 10 < 4) {
                        const std::string& source = sources[(random >> 8) % 4];
                        ProgramRecord r;
                        r.clear();
                        r.setName(("c" + std::to_string(t) + "-" + std::to_string(n)).c_str());
                        r.setAuthor("bench");
                        r.setKey(("c" + std::to_string(t)).c_str());
                        r.setSource(source.c_str(), static_cast<uint32_t>(source.size()));
                        ok = clientPublish(host, port, r, from).reply == PublishStored;
                    } else {
                        ok = download(host, port, from, tables[t].get(), syncs[t]);
                    }
                    if (ok) {
                        ++done;
                    } else {
                        ++refused;
                    }
                }
                served += done;
                if (done < exchangesPerClient) ++failed;
            });
        }
        for (std::thread& c : clients) c.join();
    }
    running = false;
    frame.join();
    serverDestroy(server);
    fs::remove_all(root);
    if (failed > 0) state.SkipWithError("a client was refused again and again");
    state.counters["exchanges/s"] =
        benchmark::Counter(static_cast<double>(served), benchmark::Counter::kIsRate);
    state.counters["retries"] = static_cast<double>(refused);
    state.counters["clients"] = benchClients;
}

}  // namespace

BENCHMARK(exchanges)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Arguments: programs, threads (0: every processor).
BENCHMARK(scoringRun)
    ->Args({64, 1})
    ->Args({64, 0})
    ->Args({256, 1})
    ->Args({256, 0})
    ->Args({1024, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
