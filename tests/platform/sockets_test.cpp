#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/threads.h"

namespace {

std::vector<uint8_t> bytesOf(uint32_t address) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &address, 4);
    return b;
}

TEST(DottedAddress, ParsesWithTheWrapRules) {
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"127.0.0.1", {127, 0, 0, 1}},
        {"300.1.1.1", {44, 1, 1, 1}},  // 8-bit wrap
        {"10.0", {10, 0, 0, 0}},       // missing parts are 0
        {"", {0, 0, 0, 0}},
        {"localhost", {0, 0, 0, 0}},   // no digits: the host name is tried next
        {" 1. 2.+3.4", {1, 2, 3, 4}},  // leading spaces and a plus sign
        {"-1.0.0.9", {255, 0, 0, 9}},  // a minus negates the 8-bit value
        {"1.2.3.4.5", {1, 2, 3, 4}},   // at most four parts
    };
    for (const Case& c : cases) EXPECT_EQ(bytesOf(parseDottedAddress(c.text)), c.bytes) << c.text;
    EXPECT_EQ(parseDottedAddress(nullptr), 0u);
}

TEST(DottedAddress, FormatsFirstByteFirst) {
    char text[64];
    for (const char* dotted : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "10.20.30.40"}) {
        formatDottedAddress(parseDottedAddress(dotted), text);
        EXPECT_STREQ(text, dotted);
    }
    EXPECT_EQ(portFromNetwork(portToNetwork(8080)), 8080);
    EXPECT_EQ(bytesOf(portToNetwork(0x1234))[0], 0x12);
}

// A listening socket on a free loopback port.
struct Listener {
    TcpEndpoint endpoint;
    uint16_t port = 0;
    Listener() {
        EXPECT_TRUE(openTcpSocket(endpoint));
        EXPECT_TRUE(socketBind(endpoint.socket, parseDottedAddress("127.0.0.1"), 0));
        EXPECT_TRUE(socketListen(endpoint.socket, 5));
        port = socketLocalPort(endpoint.socket);
    }
    ~Listener() { socketClose(endpoint.socket); }
};

TEST(TcpSocket, SendsEveryByteAndReceivesWithTimeOut) {
    Listener listener;
    TcpEndpoint client;
    ASSERT_TRUE(openTcpSocket(client));
    EXPECT_EQ(client.stop, 0);
    ASSERT_TRUE(socketConnect(client.socket, parseDottedAddress("127.0.0.1"), listener.port, 1000));
    SocketAddress peer;
    SocketHandle served = socketAccept(listener.endpoint.socket, &peer);
    ASSERT_NE(served, kNoSocket);
    EXPECT_EQ(peer.family, 2);
    EXPECT_EQ(bytesOf(peer.address), (std::vector<uint8_t>{127, 0, 0, 1}));

    // Far more than the buffers hold: the send must go on until all of it is gone.
    std::vector<uint8_t> big(9 * 1024 * 1024);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31 + 7);
    std::vector<uint8_t> got;
    std::thread reader([&] {
        uint8_t chunk[65536];
        while (got.size() < big.size()) {
            int32_t n = socketReceive(served, chunk, sizeof chunk);
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
        }
    });
    EXPECT_TRUE(socketSendAll(client.socket, big.data(), static_cast<int32_t>(big.size())));
    reader.join();
    EXPECT_TRUE(got == big);

    // Nothing to read: the receive gives up after its time-out.
    ASSERT_TRUE(socketSetReceiveTimeout(served, 150));
    uint8_t byte;
    uint32_t started = clockMilliseconds();
    EXPECT_EQ(socketReceive(served, &byte, 1), -1);
    uint32_t waited = clockMilliseconds() - started;
    EXPECT_GE(waited, 100u);
    EXPECT_LT(waited, 1500u);

    // A closed peer reads as 0, and sending to it fails instead of ending the process.
    socketClose(client.socket);
    EXPECT_EQ(socketReceive(served, &byte, 1), 0);
    std::vector<uint8_t> more(4 * 1024 * 1024);
    EXPECT_FALSE(socketSendAll(served, more.data(), static_cast<int32_t>(more.size())));
    socketClose(served);
}

TEST(TcpSocket, ConnectFailsOnAClosedPort) {
    uint16_t port;
    {
        Listener gone;
        port = gone.port;
    }
    TcpEndpoint client;
    ASSERT_TRUE(openTcpSocket(client));
    EXPECT_FALSE(socketConnect(client.socket, parseDottedAddress("127.0.0.1"), port, 1000));
    socketClose(client.socket);
}

TEST(TcpSocket, ClientsBindTheirOwnLoopbackAddress) {
    Listener listener;
    TcpEndpoint client;
    ASSERT_TRUE(openTcpSocket(client));
    ASSERT_TRUE(socketBind(client.socket, parseDottedAddress("127.0.0.7"), 0));
    ASSERT_TRUE(socketConnect(client.socket, parseDottedAddress("127.0.0.1"), listener.port, 1000));
    SocketAddress peer;
    SocketHandle served = socketAccept(listener.endpoint.socket, &peer);
    ASSERT_NE(served, kNoSocket);
    char text[64];
    formatDottedAddress(peer.address, text);
    EXPECT_STREQ(text, "127.0.0.7");
    socketClose(served);
    socketClose(client.socket);
}

TEST(Threads, RunningIsSetWhileTheBodyRuns) {
    struct Shared {
        std::atomic<bool> release{false};
        std::atomic<int> value{0};
    } shared;
    ThreadRecord thread;
    thread.body = [](void* user) {
        Shared* s = static_cast<Shared*>(user);
        s->value = 42;
        while (!s->release) sleepMilliseconds(1);
    };
    thread.user = &shared;
    ASSERT_TRUE(threadStartJoinable(thread));
    EXPECT_EQ(thread.running.load(), 1);
    while (shared.value != 42) sleepMilliseconds(1);
    EXPECT_EQ(thread.running.load(), 1);
    shared.release = true;
    threadJoin(thread);
    EXPECT_EQ(thread.running.load(), 0);

    ThreadRecord empty;  // no body: nothing starts
    EXPECT_FALSE(threadStart(empty));
    EXPECT_EQ(empty.running.load(), 0);
}

TEST(Threads, OneLockSerialisesCounters) {
    ThreadLock lock;
    int64_t counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 100000; ++i) {
                LockHold hold(lock);
                ++counter;
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(counter, 400000);
    EXPECT_GE(processorCount(), 1);
}

}  // namespace
