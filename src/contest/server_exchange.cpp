// The server side of one exchange: the handshake, then the table download or the publish.
// Every wait is bounded by the handshake time-out; every failure ends the exchange by
// returning, and the connection handler closes the connection.

#include "contest/server_exchange.h"

#include "contest/server_database.h"
#include "contest/server_log.h"
#include "runtime/byte_utils.h"

namespace {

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

// Counts a download as underway from its table state to its end (see serverReload).
struct DownloadUnderway {
    Server& server;
    ~DownloadUnderway() { server.downloadsUnderway.fetch_sub(1); }
};

void serveDownload(Server& server, ProtocolChannel& channel) {
    uint8_t state[tableStateSize];
    {
        LockHold table(server.tableLock);
        server.downloadsUnderway.fetch_add(1);
        protocolPut32(state, static_cast<uint32_t>(server.programCount));
        protocolPut32(state + 4, server.tableChecksum);
    }
    DownloadUnderway underway{server};
    if (!channel.send(channel.context, state, tableStateSize)) return;
    // The record travels from a copy, so that the lock is never held while a client reads.
    ProgramRecord record;
    for (;;) {
        uint8_t request[4];
        if (!channelReceiveExactly(channel, request, 4, handshakeTimeout)) return;
        int32_t index = static_cast<int32_t>(protocolGet32(request));
        if (index == requestEnd || index < 0) return;
        {
            LockHold table(server.tableLock);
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
    if (!channelReceiveExactly(channel, record.bytes, programRecordSize, handshakeTimeout)) return;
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
    if (built.outcome != RecordBuilt) return;
    // Battles, wins, score, seed and the reserved bytes are the server's: whatever a client put
    // there (a forged win count) does not reach the table.
    fillBytes(record.bytes + recordBattlesOffset, 0,
              static_cast<int32_t>(recordChecksumOffset - recordBattlesOffset));
    if (!serverStorePublished(server, record)) return;
    server.scoringWanted.store(1);
    protocolPut32(reply, PublishStored);
    if (!channel.send(channel.context, reply, 4)) return;
    RecordText author = serverShownText(record.author());
    serverLinef(server, ServerOutputLine, "client:%1 push new codes\n", author.text);
}

}  // namespace

void serverServeExchange(Server& server, ProtocolChannel& channel) {
    uint8_t challenge[challengeSize];
    protocolBuildChallenge(server.version, challenge);
    if (!channel.send(channel.context, challenge, challengeSize)) return;
    uint8_t block[commandBlockSize];
    if (!channelReceiveExactly(channel, block, commandBlockSize, handshakeTimeout)) {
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
