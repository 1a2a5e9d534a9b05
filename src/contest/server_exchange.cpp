// The server side of one exchange: the handshake, then the table download or the publish.
// Every message must arrive whole within the handshake time-out of its wait, and the whole
// exchange within its deadline, however slowly a client drips its bytes; every failure ends
// the exchange by returning, and the connection handler closes the connection.

#include "contest/server_exchange.h"

#include "contest/server_database.h"
#include "contest/server_log.h"
#include "platform/clock.h"
#include "platform/entropy.h"
#include "runtime/byte_utils.h"

namespace {

// The exchange's channel: the connection's, with the deadlines of the exchange and of the
// message being received. Times are clock milliseconds, compared by their difference.
struct DeadlineChannel {
    ProtocolChannel* inner = nullptr;
    uint32_t start = 0;
    uint32_t limit = serverExchangeDeadline;  // ms from start for the whole exchange
    uint32_t messageStart = 0;
    uint32_t messageLimit = handshakeTimeout;  // ms from messageStart for the current message

    // Milliseconds left before the nearer deadline, 0 when one has passed.
    uint32_t left() const {
        uint32_t now = clockMilliseconds();
        uint32_t exchange = now - start >= limit ? 0 : limit - (now - start);
        uint32_t message =
            now - messageStart >= messageLimit ? 0 : messageLimit - (now - messageStart);
        return exchange < message ? exchange : message;
    }
};

// No message is sent once the exchange's deadline has passed; each one is taken whole within
// the handshake time-out or fails (the connection's send).
bool deadlineSend(void* context, const void* data, int32_t n) {
    DeadlineChannel* c = static_cast<DeadlineChannel*>(context);
    if (clockMilliseconds() - c->start >= c->limit) return false;
    return c->inner->send(c->inner->context, data, n);
}

int32_t deadlineReceive(void* context, void* data, int32_t n, int32_t timeoutMs) {
    DeadlineChannel* c = static_cast<DeadlineChannel*>(context);
    uint32_t left = c->left();
    if (left == 0) return -1;
    int32_t wait = static_cast<uint32_t>(timeoutMs) < left ? timeoutMs : static_cast<int32_t>(left);
    return c->inner->receive(c->inner->context, data, n, wait);
}

// Receives one whole message within the handshake time-out from now (and the exchange's
// deadline), however its bytes are spread.
bool receiveMessage(ProtocolChannel& channel, void* data, int32_t n) {
    DeadlineChannel* c = static_cast<DeadlineChannel*>(channel.context);
    c->messageStart = clockMilliseconds();
    c->messageLimit = handshakeTimeout;
    return channelReceiveExactly(channel, data, n, handshakeTimeout);
}

// The challenge: the version text's first 8 bytes, then 8 bytes from the system's entropy in
// the range the challenge has always had (0 to 254), drawn without bias.
bool buildChallenge(const Server& server, uint8_t challenge[challengeSize]) {
    for (int32_t i = 0; i < 8; ++i) challenge[i] = static_cast<uint8_t>(server.version[i]);
    int32_t filled = 8;
    while (filled < challengeSize) {
        uint8_t bytes[16];
        if (!entropyFill(bytes, sizeof bytes)) return false;
        for (uint8_t b : bytes) {
            if (b != 255 && filled < challengeSize) challenge[filled++] = b;
        }
    }
    return true;
}

bool sourceTerminated(const ProgramRecord& record) {
    const uint8_t* source = record.bytes + recordSourceOffset;
    for (uint32_t i = 0; i < recordSourceField; ++i) {
        if (source[i] == 0) return true;
    }
    return false;
}

void padText(ProgramRecord& record, uint32_t offset) {
    bool ended = false;
    for (uint32_t i = 0; i < recordTextField; ++i) {
        if (ended) record.bytes[offset + i] = 0;
        ended = ended || record.bytes[offset + i] == 0;
    }
}

void serveDownload(Server& server, ProtocolChannel& channel) {
    uint8_t state[tableStateSize];
    uint32_t generation;
    int32_t count;
    {
        LockHold table(server.tableLock);
        count = server.programCount;
        generation = server.tableGeneration;
        protocolPut32(state, static_cast<uint32_t>(count));
        protocolPut32(state + 4, server.tableChecksum);
    }
    // The client asks for one record a frame: the download's deadline grows with the table.
    DeadlineChannel* clock = static_cast<DeadlineChannel*>(channel.context);
    clock->limit += static_cast<uint32_t>(count) * serverDownloadPerRecord;
    if (!channel.send(channel.context, state, tableStateSize)) return;
    // The record travels from a copy, so that the lock is never held while a client reads.
    ProgramRecord record;
    for (;;) {
        uint8_t request[4];
        if (!receiveMessage(channel, request, 4)) return;
        int32_t index = static_cast<int32_t>(protocolGet32(request));
        if (index == requestEnd || index < 0) return;
        {
            LockHold table(server.tableLock);
            // A reload changed the table this download began with: it ends here rather than
            // mix the two tables.
            if (server.tableGeneration != generation) return;
            if (index >= server.programCount) return;
            record = server.programs[index];
        }
        record.stripForClient();
        if (!channel.send(channel.context, record.bytes, programRecordSize)) return;
    }
}

void servePublish(Server& server, ProtocolChannel& channel) {
    uint8_t ready[4] = {0, 0, 0, 0};
    if (!channel.send(channel.context, ready, 4)) return;
    ProgramRecord record;
    if (!receiveMessage(channel, record.bytes, programRecordSize)) return;
    // What remains is the server's own work (the build, the store) and a 4-byte reply: the
    // deadline, there for what the client sends, no longer applies.
    static_cast<DeadlineChannel*>(channel.context)->limit = 0xFFFFFFFFu;
    if (!record.textTerminated(recordNameOffset) || !record.textTerminated(recordAuthorOffset) ||
        !record.textTerminated(recordKeyOffset) || !sourceTerminated(record)) {
        return;
    }
    // Texts are compared and stored as texts: nothing after a field's terminator is kept.
    padText(record, recordNameOffset);
    padText(record, recordAuthorOffset);
    padText(record, recordKeyOffset);
    uint8_t reply[4];
    if (serverFindKey(server, record.bytes + recordKeyOffset) < 0) {
        protocolPut32(reply, PublishKeyNotConfigured);
        channel.send(channel.context, reply, 4);
        return;
    }
    // The build's 512 KiB region lives on this connection's own stack.
    alignas(16) uint8_t region[recordBuildPoolSize];
    MemoryPool buildPool;
    buildPool.create(region, recordBuildPoolSize);
    BuildJob job;
    // The build stores the source back into the record, so it reads from a copy.
    char source[recordSourceField];
    memoryMove(source, record.source(), static_cast<int32_t>(recordSourceField));
    RecordBuild built = buildRecordProgram(
        record, source, static_cast<uint32_t>(stringLength(source)), buildPool, job);
    // The stack under the build's pool is the thread's again.
    MemoryPool::releaseRegion(region, recordBuildPoolSize);
    if (built.outcome != RecordBuilt) return;
    // Battles, wins, score, seed and the reserved bytes are the server's: whatever a client put
    // there (a forged win count) does not reach the table.
    fillBytes(record.bytes + recordBattlesOffset, 0,
              static_cast<int32_t>(recordChecksumOffset - recordBattlesOffset));
    // A store that fails says why in one line (serverStorePublished) and closes without a reply.
    if (!serverStorePublished(server, record)) return;
    server.scoringWanted.store(1);
    protocolPut32(reply, PublishStored);
    if (!channel.send(channel.context, reply, 4)) return;
    RecordText author = serverShownText(record.author());
    serverLinef(server, ServerOutputLine, "client:%1 push new codes\n", author.text);
}

}  // namespace

void serverServeExchange(Server& server, ProtocolChannel& connection) {
    DeadlineChannel clock;
    clock.inner = &connection;
    clock.start = clockMilliseconds();
    clock.messageStart = clock.start;
    ProtocolChannel channel;
    channel.context = &clock;
    channel.send = deadlineSend;
    channel.receive = deadlineReceive;
    uint8_t challenge[challengeSize];
    if (!buildChallenge(server, challenge)) return;
    if (!channel.send(channel.context, challenge, challengeSize)) return;
    uint8_t block[commandBlockSize];
    if (!receiveMessage(channel, block, commandBlockSize)) {
        serverLine(server, ServerOutputLine, "socket hand-shake error\n");
        return;
    }
    int32_t command = protocolDecryptCommand(challenge, block);
    if (command == CommandSynchronise) {
        serveDownload(server, channel);
    } else if (command == CommandPublish) {
        servePublish(server, channel);
    }
}
