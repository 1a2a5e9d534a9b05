// Fuzz target for the server's side of an exchange. Every input is one client's byte stream,
// fed through an in-memory channel to the very code a connection thread runs. The first input
// byte chooses how much of the stream the harness makes valid so that the deeper paths are
// reached: raw bytes from the start (the handshake sees them), or a correctly encrypted
// command block under the server's challenge followed by the input (record requests, or a
// published record), or a published record under the configured key whose name, author and
// picture come from the input, with one small fixed source (the exchange's checks, the store
// and the database write; hostile sources are build_fuzz's). The server must never read past
// the stream, crash, or answer anything but the protocol's messages; its table must stay
// made of whole, sealed records.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "contest/protocol.h"
#include "contest/server.h"
#include "contest/server_exchange.h"
#include "text/json.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct Stream {
    std::vector<uint8_t> head;  // made once the challenge is known
    const uint8_t* tail = nullptr;
    size_t tailSize = 0;
    size_t at = 0;
    int32_t mode = 0;
    uint8_t challenge[challengeSize] = {};
    bool haveChallenge = false;
    std::vector<uint8_t> publishRecord;  // mode 3: made from the input
    size_t sent = 0;

    size_t total() const { return head.size() + tailSize; }
};

bool streamSend(void* context, const void* data, int32_t n) {
    Stream* s = static_cast<Stream*>(context);
    check(n > 0);
    if (!s->haveChallenge) {
        check(n == challengeSize);
        std::memcpy(s->challenge, data, challengeSize);
        s->haveChallenge = true;
        if (s->mode != 0) {
            uint8_t block[commandBlockSize];
            protocolEncryptCommand(s->challenge, s->mode == 1 ? CommandSynchronise : CommandPublish,
                                   block);
            s->head.assign(block, block + commandBlockSize);
            if (s->mode == 3) {
                s->head.insert(s->head.end(), s->publishRecord.begin(), s->publishRecord.end());
            }
        }
    }
    s->sent += static_cast<size_t>(n);
    return true;
}

int32_t streamReceive(void* context, void* data, int32_t n, int32_t timeoutMs) {
    Stream* s = static_cast<Stream*>(context);
    check(n > 0 && timeoutMs > 0 && timeoutMs <= 2200);
    check(s->haveChallenge);  // the server always speaks first
    size_t left = s->total() - s->at;
    if (left == 0) return 0;  // the client closed
    // Pieces of at most 4 KiB, so that every receive loop meets short reads.
    size_t take = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
    if (take > 4096) take = 4096;
    uint8_t* out = static_cast<uint8_t*>(data);
    size_t fromHead = 0;
    if (s->at < s->head.size()) {
        fromHead = s->head.size() - s->at < take ? s->head.size() - s->at : take;
        std::memcpy(out, s->head.data() + s->at, fromHead);
    }
    if (take > fromHead) {
        std::memcpy(out + fromHead, s->tail + (s->at + fromHead - s->head.size()), take - fromHead);
    }
    s->at += take;
    return static_cast<int32_t>(take);
}

Server* server = nullptr;
std::vector<uint8_t> serverRegion;
std::vector<uint8_t> settingsRegion;
MemoryPool serverPool;
MemoryPool settingsPool;
JsonDocument settings;
std::string database;
std::vector<uint8_t> seen;  // the table as the last input left it

void startServer() {
    std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    database = base + "/ortivex-protocol-fuzz-" + std::to_string(::getpid());
    std::filesystem::remove_all(database);
    std::filesystem::create_directories(database);
    settingsRegion.assign(1 << 20, 0);
    settingsPool.create(settingsRegion.data(), static_cast<uint32_t>(settingsRegion.size()));
    settings.init(&settingsPool);
    check(
        settings.load("{\"server\": {\"enable\": true, \"version\": \"fuzz\"}, "
                      "\"keys\": [{\"key\": \"fuzzkey\"}, {\"key\": \"other\"}]}"));
    serverRegion.assign(0x4000000, 0);
    serverPool.create(serverRegion.data(), static_cast<uint32_t>(serverRegion.size()));
    ServerOptions options;
    options.databaseDirectory = database.c_str();
    options.listenAddress = 0x0100007F;  // 127.0.0.1
    options.listenPort = 0;
    server = serverCreate(&serverPool, settings, ServerSink{}, options);
    check(server != nullptr);
    std::atexit([] { std::filesystem::remove_all(database); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (server == nullptr) startServer();
    if (size == 0) return 0;
    Stream stream;
    stream.mode = data[0] % 4;
    const uint8_t* rest = data + 1;
    size_t restSize = size - 1;
    if (stream.mode == 3) {
        // A publish under the configured key: name, author and picture from the input, and
        // one small fixed source, so that the exchange and the store are what this target
        // fuzzes (the build of hostile sources is build_fuzz's).
        ProgramRecord record;
        record.clear();
        std::string name(reinterpret_cast<const char*>(rest), restSize < 8 ? restSize : 8);
        record.setName(std::string(name.c_str()).c_str());
        std::string author(reinterpret_cast<const char*>(rest) + (restSize < 8 ? restSize : 8),
                           restSize > 8 ? (restSize - 8 < 16 ? restSize - 8 : 16) : 0);
        record.setAuthor(std::string(author.c_str()).c_str());
        record.setKey("fuzzkey");
        static const char source[] = "#name \"main\"\nexport void main() { }\n";
        record.setSource(source, sizeof source - 1);
        for (size_t i = 24; i < restSize && i - 24 < recordPictureBytes; ++i) {
            record.picture()[i - 24] = rest[i];
        }
        stream.publishRecord.assign(record.bytes, record.bytes + programRecordSize);
        rest = nullptr;
        restSize = 0;
    }
    stream.tail = rest;
    stream.tailSize = restSize;
    ProtocolChannel channel;
    channel.context = &stream;
    channel.send = streamSend;
    channel.receive = streamReceive;
    serverServeExchange(*server, channel);
    check(stream.at <= stream.total());

    // The table the exchange may have changed holds whole, sealed records. (Its checksum is
    // refreshed by appends and reloads only: a replaced program shows at the next reload.)
    // Only records that differ from the last input's table are checked again: a checksum of
    // every record after every input would cost more than the exchange.
    check(server->programCount >= 0 && server->programCount <= serverTableSize);
    seen.resize(static_cast<size_t>(server->programCount) * programRecordSize);
    for (int32_t i = 0; i < server->programCount; ++i) {
        uint8_t* last = seen.data() + static_cast<size_t>(i) * programRecordSize;
        const ProgramRecord& now = server->programs[i];
        if (std::memcmp(last, now.bytes, programRecordSize) == 0) continue;
        check(now.checksumRight());
        check(now.bytes[recordKeyOffset + 31] == 0);
        std::memcpy(last, now.bytes, programRecordSize);
    }
    return 0;
}
