#pragma once
// A contest server of the tests' own, started in-process on a free loopback port over a heap
// pool and a scratch database, with its sink's lines collected and a frame thread driving its
// update like the game's frame loop. Helpers build the records clients publish and run raw
// exchanges byte by byte.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "battle/program_record.h"
#include "contest/client_sync.h"
#include "contest/protocol.h"
#include "contest/server.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "text/json.h"

namespace servertest {

namespace fs = std::filesystem;

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string botSource(const char* name) {
    return readText(std::string(ORTIVEX_SOURCE_DIR) + "/bots/" + name);
}

// The record a client publishes: name, author, key, source and a picture pattern.
inline ProgramRecord publishedRecord(const std::string& name, const std::string& author,
                                     const std::string& key, const std::string& source,
                                     uint8_t picture = 0x40) {
    ProgramRecord r;
    r.clear();
    r.setName(name.c_str());
    r.setAuthor(author.c_str());
    r.setKey(key.c_str());
    r.setSource(source.c_str(), static_cast<uint32_t>(source.size()));
    for (uint32_t i = 0; i < recordPictureBytes; ++i) {
        r.picture()[i] = static_cast<uint8_t>(picture + i);
    }
    return r;
}

// What the server stores for a publish, as a client would download it.
inline ProgramRecord expectedDownload(const ProgramRecord& published) {
    ProgramRecord r = published;
    std::vector<uint8_t> region(recordBuildPoolSize);
    MemoryPool pool;
    pool.create(region.data(), recordBuildPoolSize);
    BuildJob job;
    RecordBuild built = buildRecordProgram(
        r, published.source(), static_cast<uint32_t>(std::strlen(published.source())), pool, job);
    EXPECT_EQ(built.outcome, RecordBuilt);
    r.seal();
    r.stripForClient();
    return r;
}

inline std::vector<uint8_t> recordBytes(const ProgramRecord& r) {
    return std::vector<uint8_t>(r.bytes, r.bytes + programRecordSize);
}

inline uint32_t loopback(int a, int b, int c) {
    std::string text =
        "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
    return parseDottedAddress(text.c_str());
}

// A download as a client gets it: the table state and the records.
struct Download {
    bool ok = false;
    bool versionMismatch = false;
    int32_t count = 0;
    uint32_t checksum = 0;
    std::vector<ProgramRecord> records;
};

class TestServer {
public:
    std::string root;
    std::string database;
    std::vector<uint8_t> region;
    MemoryPool pool;
    std::vector<uint8_t> settingsRegion;
    MemoryPool settingsPool;
    JsonDocument settings;
    Server* server = nullptr;
    ServerOptions options;

    std::mutex linesLock;
    std::vector<std::string> lines;  // "C text" for console lines, "O text" for output lines

    std::atomic<bool> frameRunning{false};
    std::thread frame;

    explicit TestServer(const std::string& name) {
        root = ::testing::TempDir() + "server-" + std::to_string(::getpid()) + "-" + name;
        fs::remove_all(root);
        database = root + "/database";
        fs::create_directories(database);
        options.databaseDirectory = database.c_str();
        options.listenAddress = parseDottedAddress("127.0.0.1");
        options.listenPort = 0;
        options.forceEnable = false;
    }
    ~TestServer() {
        stop();
        fs::remove_all(root);
    }

    static void collect(void* context, int32_t kind, const char* text) {
        TestServer* t = static_cast<TestServer*>(context);
        std::lock_guard<std::mutex> hold(t->linesLock);
        t->lines.push_back(std::string(kind == ServerConsoleLine ? "C " : "O ") + text);
    }

    // Starts the server with this settings text; true when it was created.
    bool start(const std::string& config, bool withFrameThread = true) {
        settingsRegion.assign(1 << 20, 0);
        settingsPool.create(settingsRegion.data(), static_cast<uint32_t>(settingsRegion.size()));
        settings.init(&settingsPool);
        EXPECT_TRUE(settings.load(config.c_str()));
        region.assign(0x4000000, 0);
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        ServerSink sink;
        sink.write = collect;
        sink.context = this;
        server = serverCreate(&pool, settings, sink, options);
        if (server != nullptr && withFrameThread) startFrame();
        return server != nullptr;
    }
    void startFrame() {
        frameRunning = true;
        frame = std::thread([this] {
            uint32_t last = clockMilliseconds();
            while (frameRunning) {
                sleepMilliseconds(5);
                uint32_t now = clockMilliseconds();
                serverUpdate(*server, now - last);
                last = now;
            }
        });
    }
    void stopFrame() {
        frameRunning = false;
        if (frame.joinable()) frame.join();
    }
    void stop() {
        stopFrame();
        if (server != nullptr) serverDestroy(server);
        server = nullptr;
    }

    uint16_t port() const { return server->port; }
    uint32_t address() const { return parseDottedAddress("127.0.0.1"); }

    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> hold(linesLock);
        return lines;
    }
    bool hasLine(const std::string& line) {
        for (const std::string& l : snapshot()) {
            if (l == line) return true;
        }
        return false;
    }
    // Waits up to ms for the line.
    bool waitLine(const std::string& line, int ms = 5000) {
        for (int waited = 0; waited < ms; waited += 10) {
            if (hasLine(line)) return true;
            sleepMilliseconds(10);
        }
        return hasLine(line);
    }
    int countLines(const std::string& line) {
        int n = 0;
        for (const std::string& l : snapshot()) n += l == line;
        return n;
    }

    PublishOutcome publish(const ProgramRecord& record, uint32_t from) {
        return clientPublish(address(), port(), record, from);
    }
    Download download(uint32_t from, const char* version = "") {
        Download d;
        // One table per client thread, as a game has one: a fresh download each time.
        thread_local std::vector<ProgramRecord> table(clientTableSize);
        thread_local ClientSync sync;
        if (sync.table != table.data()) sync.init(table.data(), address(), port(), version);
        sync.serverAddress = address();
        sync.serverPort = port();
        protocolVersionText(version, sync.version);
        sync.knownCount = 0;
        sync.knownChecksum = 0;
        sync.restart();
        sync.localAddress = from;
        sync.step(clientConnectDelay + 1, true, true);
        do {
            sync.step(0, true, true);
        } while (sync.state != SyncIdle);
        d.ok = sync.lastFailure == ClientOk && !sync.versionMismatch;
        d.versionMismatch = sync.versionMismatch;
        d.count = sync.knownCount;
        d.checksum = sync.knownChecksum;
        d.records.assign(table.begin(), table.begin() + sync.received);
        return d;
    }
    std::string file(const std::string& key) const { return database + "/" + key; }
};

// A client socket run by hand.
struct RawClient {
    SocketHandle socket = kNoSocket;
    uint8_t challenge[challengeSize] = {};

    bool connect(const TestServer& s, uint32_t from) {
        socket = protocolConnect(s.address(), s.port(), from);
        return socket != kNoSocket;
    }
    ~RawClient() { socketClose(socket); }
    bool receiveExactly(void* data, int32_t n, int32_t timeout = 3000) {
        SocketChannel c;
        c.socket = socket;
        ProtocolChannel channel = c.channel();
        return channelReceiveExactly(channel, data, n, timeout);
    }
    bool send(const void* data, int32_t n) { return socketSendAll(socket, data, n); }
    bool handshake(int32_t command) {
        if (!receiveExactly(challenge, challengeSize)) return false;
        uint8_t block[commandBlockSize];
        protocolEncryptCommand(challenge, command, block);
        return send(block, commandBlockSize);
    }
    // Waits for the server to close: true when the connection ends within ms without any
    // further byte.
    bool closedWithoutWord(int32_t ms = 3000) {
        socketSetReceiveTimeout(socket, ms);
        uint8_t byte;
        return socketReceive(socket, &byte, 1) == 0;
    }
};

}  // namespace servertest
