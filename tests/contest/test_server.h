#pragma once
// A contest server of our own for the page tests: a real server on a free localhost port, with
// its database in the test's play directory and a short slot hold, so that one client may
// connect again soon after its last exchange. Its console lines are kept for the tests.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "contest/server.h"
#include "text/json.h"

namespace gametest {

struct TestServer {
    std::vector<uint8_t> region = std::vector<uint8_t>(0x4000000);
    std::vector<uint8_t> settingsRegion = std::vector<uint8_t>(1 << 20);
    MemoryPool pool;
    MemoryPool settingsPool;
    JsonDocument settings;
    Server* server = nullptr;
    std::mutex linesLock;
    std::vector<std::string> lines;
    // How long the server holds an idle client address: short by default, so that tests of one
    // client need not wait; serverSlotHold for a test of the real rule.
    uint32_t slotHold = 20;

    static void write(void* context, int32_t, const char* text) {
        auto* self = static_cast<TestServer*>(context);
        std::lock_guard<std::mutex> hold(self->linesLock);
        self->lines.emplace_back(text);
    }

    // Starts the server with the keys; false when it does not listen.
    bool start(const std::string& database, const std::string& keys = R"([{"key": "k1"}])") {
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        settingsPool.create(settingsRegion.data(), static_cast<uint32_t>(settingsRegion.size()));
        settings.init(&settingsPool);
        const std::string text =
            R"({"server": {"enable": true, "version": "ortivex 1.0"}, "keys": )" + keys + "}";
        if (!settings.load(text.c_str())) return false;
        ServerSink sink;
        sink.write = write;
        sink.context = this;
        ServerOptions options;
        options.databaseDirectory = database.c_str();
        options.forceEnable = true;
        options.listenAddress = 0;
        options.listenPort = 0;
        options.slotHold = slotHold;
        server = serverCreate(&pool, settings, sink, options);
        return server != nullptr && server->listening;
    }

    int32_t port() const { return portFromNetwork(server->port); }

    // Frees idle slots, as the server page's update does every frame.
    void tick(uint32_t elapsed) {
        if (server) serverUpdate(*server, elapsed);
    }

    ~TestServer() {
        if (server) serverDestroy(server);
    }
};

}  // namespace gametest
