// The synchronisation state machine and the server address lookup of the clients.

#include "contest/client_sync.h"

#include "contest/client_pacing.h"
#include "contest/settings.h"
#include "platform/name_resolution.h"
#include "runtime/byte_utils.h"

namespace {

// Brings a local table of program records up to date with a server, one call of step at a time,
// and finds the server's address from the settings. Connecting performs the handshake and compares
// the server's count and checksum with the last known pair; a match ends the round, otherwise each
// later step fetches one record until the table is complete. The socket stays in the ClientSync
// between steps, and every close is reported to the pacing code. init comes before the first step,
// and restart begins another round.
constexpr const char* textConnecting = "clientuptodate.connecting";
constexpr const char* textSynchronizing = "clientuptodate.synchronizing";
constexpr const char* textVersion = "clientuptodate.version out of date";
constexpr const char* textFailed = "clientuptodate.update failed";

// Every closed connection starts the server's hold of its slot for this address.
void closeEndpoint(ClientSync& sync) {
    // With no open socket nothing is reported, so a failed connect does not start a new pacing
    // wait.
    if (sync.endpoint.socket == kNoSocket) return;
    socketClose(sync.endpoint.socket);
    sync.endpoint.socket = kNoSocket;
    clientPacingEnded(sync.peer());
}

// Failed, then Done: the message with its button, TableSynced, the socket closed.
void fail(ClientSync& sync, ClientSyncActions& actions, int32_t failure) {
    // Every failure shows the same message; only this code tells them apart.
    sync.lastFailure = failure;
    actions.message = textFailed;
    actions.tableSynced = true;
    sync.state = SyncIdle;
    closeEndpoint(sync);
}

// The caller owns the SocketChannel, so it lives for as long as the step uses the channel made
// from it.
ProtocolChannel channelOf(ClientSync& sync, SocketChannel& socket) {
    socket.socket = sync.endpoint.socket;
    return socket.channel();
}

// Does the whole handshake within one call, so the caller may be held up for the connect and for
// both receives. The order is fixed by the protocol: challenge in, version check, encrypted
// command out, table state in.
void connectStep(ClientSync& sync, ClientSyncActions& actions) {
    sync.lastFailure = ClientOk;
    sync.versionMismatch = false;
    sync.downloaded = false;
    closeEndpoint(sync);
    sync.endpoint.socket = protocolConnect(sync.serverAddress, sync.serverPort, sync.localAddress);
    if (sync.endpoint.socket == kNoSocket) return fail(sync, actions, ClientNoConnection);
    SocketChannel socket;
    ProtocolChannel channel = channelOf(sync, socket);
    uint8_t challenge[challengeSize];
    if (!channelReceiveExactly(channel, challenge, challengeSize, handshakeTimeout)) {
        return fail(sync, actions, ClientBadHandshake);
    }
    // A version mismatch does not go through fail: lastFailure stays ClientOk and versionMismatch
    // carries the result.
    if (!protocolVersionsMatch(challenge, sync.version)) {
        sync.versionMismatch = true;
        actions.message = textVersion;
        actions.tableSynced = true;
        sync.state = SyncIdle;
        closeEndpoint(sync);
        return;
    }
    uint8_t block[commandBlockSize];
    protocolEncryptCommand(challenge, CommandSynchronise, block);
    if (!channel.send(channel.context, block, commandBlockSize)) {
        return fail(sync, actions, ClientSendFailed);
    }
    uint8_t state[tableStateSize];
    if (!channelReceiveExactly(channel, state, tableStateSize, handshakeTimeout)) {
        return fail(sync, actions, ClientTimeOut);
    }
    // Read as signed, so 0xFFFFFFFF becomes -1 and is caught by the range check below.
    int32_t count = static_cast<int32_t>(protocolGet32(state));
    uint32_t checksum = protocolGet32(state + 4);
    // A count the table cannot hold would write past it.
    if (count < 0 || count > clientTableSize) return fail(sync, actions, ClientBadHandshake);
    // Both must match, since tables of equal length can differ in content. This path leaves
    // tableSynced and downloaded unset.
    if (count == sync.knownCount && checksum == sync.knownChecksum) {
        sync.state = SyncIdle;
        closeEndpoint(sync);
        return;
    }
    // Recorded before any record has arrived, which is why a failed request in downloadStep zeroes
    // the checksum: with the pair intact, the next connect would match and skip the missing
    // records.
    sync.knownCount = count;
    sync.knownChecksum = checksum;
    sync.received = 0;
    sync.state = SyncDownloading;
    // The whole table is emptied; only the entries ever written can hold anything.
    fillBytes(sync.table, 0, sync.written * static_cast<int32_t>(programRecordSize));
    // Must follow the fill, which takes its length from the old value.
    sync.written = 0;
}

// Handles one record per call, so progress can be shown in between. With a count of 2, the first
// two calls fetch entries 0 and 1 and the third sends the end request and closes; a count of 0
// goes straight to the end.
void downloadStep(ClientSync& sync, ClientSyncActions& actions) {
    SocketChannel socket;
    ProtocolChannel channel = channelOf(sync, socket);
    if (sync.received == sync.knownCount) {
        uint8_t request[4];
        protocolPut32(request, requestEnd);
        // The result is not checked: all records are in by now, and the connection closes next
        // either way.
        channel.send(channel.context, request, 4);
        sync.state = SyncIdle;
        sync.downloaded = true;
        closeEndpoint(sync);
        actions.tableSynced = true;
        return;
    }
    uint8_t request[4];
    protocolPut32(request, static_cast<uint32_t>(sync.received));
    // The index stays inside the table, because received is below knownCount here and connectStep
    // limited that to clientTableSize.
    ProgramRecord& slot = sync.table[sync.received];
    // A record cut short still leaves its bytes in the entry.
    if (sync.received + 1 > sync.written) sync.written = sync.received + 1;
    if (!channel.send(channel.context, request, 4) ||
        !channelReceiveExactly(channel, slot.bytes, programRecordSize, recordReceiveTimeout)) {
        // The entries received so far stay; the next synchronisation downloads again.
        sync.knownChecksum = 0;
        return fail(sync, actions, ClientTimeOut);
    }
    ++sync.received;
    if (sync.received > sync.written) sync.written = sync.received;
    actions.notice = textSynchronizing;
    actions.progressReceived = sync.received;
    actions.progressCount = sync.knownCount;
}

}  // namespace

void ClientSync::init(ProgramRecord* records, uint32_t address, uint16_t port,
                      const char* versionText) {
    table = records;
    // Clears the full table, as the caller's memory may hold anything; later rounds clear only the
    // first written entries.
    fillBytes(table, 0, static_cast<int32_t>(clientTableSize * programRecordSize));
    serverAddress = address;
    serverPort = port;
    protocolVersionText(versionText, version);
    state = SyncConnecting;
    waitClock = 0;
    knownCount = 0;
    knownChecksum = 0;
    received = 0;
    written = 0;
}

// The wait before connecting and the report after closing both use this key, so they reach the
// same pacing entry.
ClientPeer ClientSync::peer() const {
    ClientPeer result;
    result.serverAddress = serverAddress;
    result.serverPort = serverPort;
    result.localAddress = localAddress;
    return result;
}

void ClientSync::restart() {
    // A download abandoned halfway leaves its connection to this close, not to the server's
    // time-out alone.
    closeEndpoint(*this);
    // The table and the known count and checksum are kept for the comparison in the next connect.
    state = SyncConnecting;
    waitClock = 0;
}

ClientSyncActions ClientSync::step(uint32_t elapsed, bool boxVisible, bool boxIsNotice) {
    ClientSyncActions actions;
    switch (state) {
        case SyncConnecting:
            if (!boxVisible) actions.notice = textConnecting;
            // The call that takes the clock past the delay still only waits, so the notice is
            // returned at least once before a connect can hold up the caller.
            if (waitClock <= clientConnectDelay) {
                waitClock += elapsed;
                break;
            }
            // The notice stays while the server still holds the last exchange's slot.
            if (clientPacingWait(peer()) > 0) break;
            connectStep(*this, actions);
            break;
        case SyncDownloading:
            downloadStep(*this, actions);
            break;
        default:
            // Only a notice is closed here; a message box with its button stays.
            if (boxVisible && boxIsNotice) actions.closeNotice = true;
            break;
    }
    return actions;
}

// Counts up to the first entry whose first byte is 0: with entries 0, 1 and 3 filled, the result
// is 2.
int32_t ClientSync::tableCount() const {
    int32_t n = 0;
    while (n < clientTableSize && table[n].bytes[0] != 0) ++n;
    return n;
}

bool clientResolveHost(const char* host, const char* dnsSetting, uint32_t& address) {
    address = parseDottedAddress(host);
    if (address != 0) return true;
    if (host == nullptr || host[0] == 0) return false;
    DnsResolver resolver;
    // A configured DNS server that cannot be parsed makes the lookup fail; the system's resolver
    // is used only when the setting is empty or null.
    bool haveResolver = dnsSetting != nullptr && dnsSetting[0] != 0
                            ? dnsResolverFromText(dnsSetting, resolver)
                            : dnsResolverFromSystem(resolver);
    if (!haveResolver) return false;
    address = resolveHostName(host, resolver);
    return address != 0;
}

bool clientServerAddress(const JsonDocument& settings, uint32_t& address, uint16_t& port) {
    double listen = settingNumber(settings, "server.listen", 0.0);
    // The range is tested before the cast, because converting an out-of-range double to an integer
    // is undefined. 70000 and NaN both give 0, and 4000.7 gives 4000.
    int32_t number = listen >= 0.0 && listen <= 65535.0 ? static_cast<int32_t>(listen) : 0;
    port = portToNetwork(number);
    // server.ip wins over server.host, which is looked up only when the first yields no address.
    // The port is set even when the result is false.
    address = parseDottedAddress(settingText(settings, "server.ip", ""));
    if (address != 0) return true;
    return clientResolveHost(settingText(settings, "server.host", ""),
                             settingText(settings, "server.dns", ""), address);
}
