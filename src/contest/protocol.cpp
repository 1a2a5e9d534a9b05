// The handshake, the message helpers and the client side of the publish exchange.

#include "contest/protocol.h"

#include "contest/client_pacing.h"

#include "runtime/aes.h"
#include "runtime/byte_utils.h"
#include "runtime/random_state.h"

namespace {

bool socketSend(void* context, const void* data, int32_t n) {
    return socketSendAll(static_cast<SocketChannel*>(context)->socket, data, n);
}

// Setting the time-out is skipped while the wanted value is the one already on the socket.
// timeoutSet starts at -1, so the first receive with an ordinary time-out sets it. It is updated
// only after the call succeeds, so a failed attempt is tried again at the next receive.
int32_t socketReceiveFor(void* context, void* data, int32_t n, int32_t timeoutMs) {
    SocketChannel* c = static_cast<SocketChannel*>(context);
    if (c->timeoutSet != timeoutMs) {
        if (!socketSetReceiveTimeout(c->socket, timeoutMs)) return -1;
        c->timeoutSet = timeoutMs;
    }
    return socketReceive(c->socket, data, n);
}

}  // namespace

// The channel keeps a plain pointer to this object, so the SocketChannel must stay in place and
// outlive every use of the channel. The received callback stays null. Closing the socket remains
// the caller's task.
ProtocolChannel SocketChannel::channel() {
    ProtocolChannel c;
    c.context = this;
    c.send = socketSend;
    c.receive = socketReceiveFor;
    return c;
}

// timeoutMs starts anew with each receive, so it bounds the gap between pieces, not the whole
// message. With n = 0 it succeeds without touching the channel.
bool channelReceiveExactly(ProtocolChannel& channel, void* data, int32_t n, int32_t timeoutMs) {
    uint8_t* bytes = static_cast<uint8_t*>(data);
    int32_t got = 0;
    while (got < n) {
        int32_t k = channel.receive(channel.context, bytes + got, n - got, timeoutMs);
        // A close (0) and an error or time-out (-1) end alike here, so callers cannot tell them
        // apart. Pieces already received stay in data, which must not be used after false.
        if (k <= 0) return false;
        got += k;
        if (channel.received != nullptr) channel.received(channel.context);
    }
    return true;
}

void protocolVersionText(const char* text, char out[versionTextSize]) {
    // Filling first leaves a zero after the text even at 19 characters, and gives a null text the
    // same form as an empty one.
    fillBytes(out, 0, versionTextSize);
    if (text == nullptr) return;
    for (int32_t i = 0; i < versionTextSize - 1 && text[i] != 0; ++i) out[i] = text[i];
}

bool protocolVersionsMatch(const uint8_t* challenge, const char version[versionTextSize]) {
    return memoryEqual(challenge, version, 8);
}

void protocolBuildChallenge(const char version[versionTextSize], uint8_t challenge[challengeSize]) {
    for (int32_t i = 0; i < 8; ++i) challenge[i] = static_cast<uint8_t>(version[i]);
    // The state advances once per challenge byte, 16 times, in one update of the shared state
    // so that two connection threads never draw the same values; the version text stands in
    // the first 8 bytes, the last 8 states give the random half.
    uint64_t states[challengeSize];
    randomNextMany(states, challengeSize);
    for (int32_t i = 8; i < challengeSize; ++i) {
        // The result lies between 0 and 254. For example, state 0x1000100 leaves 256 after the
        // first remainder and 1 after the second.
        challenge[i] = static_cast<uint8_t>((states[i] % 0x1000000u) % 255u);
    }
}

void protocolEncryptCommand(const uint8_t challenge[challengeSize], int32_t command,
                            uint8_t block[commandBlockSize]) {
    uint8_t plain[commandBlockSize] = {};
    plain[0] = static_cast<uint8_t>(command);
    AesContext aes;
    aes.setKey128(challenge);
    aes.encryptBlock(plain, block);
}

int32_t protocolDecryptCommand(const uint8_t challenge[challengeSize],
                               const uint8_t block[commandBlockSize]) {
    uint8_t plain[commandBlockSize];
    AesContext aes;
    aes.setKey128(challenge);
    aes.decryptBlock(block, plain);
    // The zero tail is the check on the key: a block encrypted under another challenge almost
    // surely decrypts to some non-zero byte here and gives -1.
    for (int32_t i = 1; i < commandBlockSize; ++i) {
        if (plain[i] != 0) return -1;
    }
    return plain[0] <= CommandPublish ? plain[0] : -1;
}

void protocolPut32(uint8_t* out, uint32_t value) {
    // Shifting makes the order independent of the host: 0x01020304 is written as 04 03 02 01.
    for (int32_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t protocolGet32(const uint8_t* in) {
    // Each byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted by
    // 24 would not fit a signed int.
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

const char* clientFailureText(int32_t failure) {
    switch (failure) {
        case ClientOk:
            return "ok";
        case ClientNoConnection:
            return "no connection";
        case ClientTimeOut:
            return "time-out";
        case ClientBadHandshake:
            return "wrong handshake";
        case ClientClosed:
            return "closed without a reply";
        case ClientSendFailed:
            return "send failed";
        default:
            return "unknown";
    }
}

void protocolPublishedRecord(const ProgramRecord& from, ProgramRecord& out) {
    // Clearing comes before copying, so out must not be the same record as from. The two loops
    // cover adjoining ranges up to recordImageOffset; the bytes from there on keep what clear
    // left.
    out.clear();
    for (uint32_t i = 0; i < recordPictureOffset; ++i) out.bytes[i] = from.bytes[i];
    for (uint32_t i = recordPictureOffset; i < recordImageOffset; ++i) out.bytes[i] = from.bytes[i];
}

// The steps are strictly ordered: challenge, command, ready, record, reply. Each failure returns
// at once with reply still -1, and the channel is left for the caller to close.
PublishOutcome clientPublishOver(ProtocolChannel& channel, const ProgramRecord& record) {
    PublishOutcome outcome;
    uint8_t challenge[challengeSize];
    // The publishing client does not compare versions: the server judges the record.
    // Messages may arrive in pieces; what does not make up the whole message in time fails.
    if (!channelReceiveExactly(channel, challenge, challengeSize, handshakeTimeout)) {
        outcome.failure = ClientBadHandshake;
        return outcome;
    }
    uint8_t block[commandBlockSize];
    protocolEncryptCommand(challenge, CommandPublish, block);
    if (!channel.send(channel.context, block, commandBlockSize)) {
        outcome.failure = ClientSendFailed;
        return outcome;
    }
    uint8_t ready[4];
    // Ready is four zero bytes. The value is read only after all four have arrived; a time-out or
    // close here also counts as a bad handshake.
    if (!channelReceiveExactly(channel, ready, 4, handshakeTimeout) || protocolGet32(ready) != 0) {
        outcome.failure = ClientBadHandshake;
        return outcome;
    }
    // 59,508 bytes: the caller's stack holds a published copy with every other byte zero.
    ProgramRecord sent;
    protocolPublishedRecord(record, sent);
    if (!channel.send(channel.context, sent.bytes, programRecordSize)) {
        outcome.failure = ClientSendFailed;
        return outcome;
    }
    // The server builds the source before it answers; every receive waits the handshake's
    // time-out, and a build takes far less.
    uint8_t reply[4];
    if (!channelReceiveExactly(channel, reply, 4, handshakeTimeout)) {
        outcome.failure = ClientClosed;
        return outcome;
    }
    uint32_t value = protocolGet32(reply);
    // The comparison is made unsigned, before the cast: 0xFFFFFFFF is refused here instead of
    // becoming a reply of -1 with ClientOk.
    if (value > PublishKeyNotConfigured) {
        outcome.failure = ClientBadHandshake;
        return outcome;
    }
    outcome.reply = static_cast<int32_t>(value);
    return outcome;
}

SocketHandle protocolConnect(uint32_t serverAddress, uint16_t serverPort, uint32_t localAddress) {
    TcpEndpoint endpoint;
    if (!openTcpSocket(endpoint)) return kNoSocket;
    // Port 0 lets the system choose the local port, so only the address is fixed.
    if (localAddress != 0 && !socketBind(endpoint.socket, localAddress, 0)) {
        socketClose(endpoint.socket);
        return kNoSocket;
    }
    if (!socketConnect(endpoint.socket, serverAddress, serverPort, connectTimeout)) {
        socketClose(endpoint.socket);
        return kNoSocket;
    }
    // A server that stops reading cannot hold the client forever.
    socketSetSendTimeout(endpoint.socket, recordReceiveTimeout);
    // From here the caller owns the socket and must close it; the failure paths above have closed
    // their own.
    return endpoint.socket;
}

PublishOutcome clientPublish(uint32_t serverAddress, uint16_t serverPort,
                             const ProgramRecord& record, uint32_t localAddress) {
    PublishOutcome outcome;
    ClientPeer peer;
    peer.serverAddress = serverAddress;
    peer.serverPort = serverPort;
    peer.localAddress = localAddress;
    // The wait comes before connecting because the server turns away an address whose last
    // connection ended less than its hold ago.
    clientPacingWaitOut(peer);
    SocketChannel socket;
    socket.socket = protocolConnect(serverAddress, serverPort, localAddress);
    if (socket.socket == kNoSocket) {
        outcome.failure = ClientNoConnection;
        return outcome;
    }
    ProtocolChannel channel = socket.channel();
    outcome = clientPublishOver(channel, record);
    socketClose(socket.socket);
    // The end is recorded after the close and for failed exchanges too, as the server's hold runs
    // from the connection's end whatever the outcome. A connection that was never set up returns
    // earlier and records nothing.
    clientPacingEnded(peer);
    return outcome;
}
