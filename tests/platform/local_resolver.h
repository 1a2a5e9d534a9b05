#pragma once
// A small DNS resolver of the tests' own on a free local UDP port: every query it receives is
// handed to a script that returns the datagrams to answer with, each sent from the resolver's
// port or, to play a forger, from another one. Replies are built with the helpers below.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/name_resolution.h"
#include "platform/sockets.h"

namespace localdns {

using Bytes = std::vector<uint8_t>;

struct Datagram {
    Bytes bytes;
    bool fromOtherPort = false;
};

// One resource record for an answer: the name as a pointer to the question (0xC00C).
inline Bytes record(uint16_t type, const Bytes& data, uint16_t klass = 1) {
    Bytes r = {0xC0,
               0x0C,
               static_cast<uint8_t>(type >> 8),
               static_cast<uint8_t>(type),
               static_cast<uint8_t>(klass >> 8),
               static_cast<uint8_t>(klass),
               0,
               0,
               0,
               60,
               static_cast<uint8_t>(data.size() >> 8),
               static_cast<uint8_t>(data.size())};
    r.insert(r.end(), data.begin(), data.end());
    return r;
}
inline Bytes aRecord(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return record(1, {a, b, c, d});
}

// A reply to query: its identifier and question, the flags and answer records given, then
// trailing bytes (an additional section the counts do not announce).
inline Bytes reply(const Bytes& query, const std::vector<Bytes>& answers, uint16_t flags = 0x8180,
                   const Bytes& trailing = {}) {
    Bytes r(query.begin(), query.end());
    r[2] = static_cast<uint8_t>(flags >> 8);
    r[3] = static_cast<uint8_t>(flags);
    r[6] = 0;
    r[7] = static_cast<uint8_t>(answers.size());
    for (const Bytes& a : answers) r.insert(r.end(), a.begin(), a.end());
    r.insert(r.end(), trailing.begin(), trailing.end());
    return r;
}

class LocalResolver {
public:
    using Script = std::function<std::vector<Datagram>(const Bytes& query, int queryNumber)>;

    explicit LocalResolver(Script answer) : script(std::move(answer)) {
        uint32_t loopback = parseDottedAddress("127.0.0.1");
        socket = udpOpen(loopback, 0);
        other = udpOpen(loopback, 0);
        resolver.address = loopback;
        resolver.port = socketLocalPort(socket);
        worker = std::thread([this] { serve(); });
    }
    ~LocalResolver() {
        stop = true;
        worker.join();
        socketClose(socket);
        socketClose(other);
    }
    LocalResolver(const LocalResolver&) = delete;
    LocalResolver& operator=(const LocalResolver&) = delete;

    DnsResolver resolver;
    // "127.0.0.1:PORT", the form of the "server.dns" setting.
    std::string settingText() const {
        return "127.0.0.1:" + std::to_string(portFromNetwork(resolver.port));
    }
    int queries() const { return queryCount.load(); }
    Bytes lastQuery() {
        std::lock_guard<std::mutex> hold(lock);
        return last;
    }

private:
    void serve() {
        while (!stop) {
            uint8_t buffer[2048];
            uint32_t from = 0;
            uint16_t fromPort = 0;
            int32_t n = udpReceiveFrom(socket, buffer, sizeof buffer, 50, &from, &fromPort);
            if (n <= 0) continue;
            Bytes query(buffer, buffer + n);
            {
                std::lock_guard<std::mutex> hold(lock);
                last = query;
            }
            int number = queryCount.fetch_add(1);
            for (const Datagram& d : script(query, number)) {
                udpSendTo(d.fromOtherPort ? other : socket, d.bytes.data(),
                          static_cast<int32_t>(d.bytes.size()), from, fromPort);
            }
        }
    }

    Script script;
    SocketHandle socket = kNoSocket;
    SocketHandle other = kNoSocket;
    std::atomic<bool> stop{false};
    std::atomic<int> queryCount{0};
    std::mutex lock;
    Bytes last;
    std::thread worker;
};

}  // namespace localdns
