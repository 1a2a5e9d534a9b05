#pragma once
// Client synchronisation: the client's copy of the server's program table, downloaded with the
// synchronise exchange by a small state machine that runs one step per frame on the frame
// thread (connecting, downloading one record per step, idle). Each step blocks for at most one
// connection attempt and the exchange's receive time-outs.
//
// The machine does not draw: each step returns what the synchronisation object's message box
// should do (show a notice or a message, close a notice) and whether `TableSynced` is due. The
// game's synchronisation object and ortivex-cli sync drive it.

#include <cstdint>

#include "battle/program_record.h"
#include "contest/client_pacing.h"
#include "contest/protocol.h"
#include "platform/sockets.h"
#include "text/json.h"

constexpr int32_t clientTableSize = 1024;
constexpr uint32_t clientConnectDelay = 500;  // ms in state 0 before connecting

enum ClientSyncState : int32_t { SyncConnecting = 0, SyncDownloading = 1, SyncIdle = 2 };

// What the message box does after a step. Texts are text-table keys.
struct ClientSyncActions {
    const char* notice = nullptr;   // show as a notice, without a button
    const char* message = nullptr;  // show as a message with its OK button
    int32_t progressReceived = 0;   // %1 and %2 of "clientuptodate.synchronizing"
    int32_t progressCount = 0;
    bool closeNotice = false;  // close the box when it shows a notice
    bool tableSynced = false;  // raise TableSynced on the parent
};

struct ClientSync {
    int32_t state = SyncConnecting;
    uint32_t waitClock = 0;
    int32_t knownCount = 0;
    uint32_t knownChecksum = 0;
    int32_t received = 0;
    TcpEndpoint endpoint;
    uint32_t serverAddress = 0;  // network order
    uint16_t serverPort = 0;     // network order
    uint32_t localAddress = 0;   // bound before connecting when not 0 (tests)
    char version[versionTextSize] = {};
    ProgramRecord* table = nullptr;  // clientTableSize records, zero at start
    int32_t written = 0;             // entries below this may be non-zero; the rest are zero
    int32_t lastFailure = ClientOk;  // why the last attempt failed (ortivex-cli sync)
    bool versionMismatch = false;    // the last attempt met another version
    bool downloaded = false;         // the last attempt downloaded the table

    // Sets the table (clientTableSize records, zeroed here), the server and the version text;
    // state 0.
    void init(ProgramRecord* records, uint32_t address, uint16_t port, const char* versionText);
    // State 0 and wait clock 0; an open connection of an abandoned download is closed.
    void restart();
    // The peer this machine talks to (contest/client_pacing.h).
    ClientPeer peer() const;
    // One step of the machine. In state 0 it connects only once the wait of 500 ms is over
    // and the pacing of the last exchange with the server allows it. boxVisible and boxIsNotice tell the message box's state.
    ClientSyncActions step(uint32_t elapsed, bool boxVisible, bool boxIsNotice);
    // The number of entries in use: the first whose name starts with a zero byte ends them.
    int32_t tableCount() const;
};

// The server's address and port from the settings, as the join page and the synchronisation
// find them: "server.ip" as dotted text, else "server.host" resolved by a DNS query to the
// resolver of "server.dns" (by default the system's first IPv4 nameserver); the port is
// "server.listen". False when no address is found.
bool clientServerAddress(const JsonDocument& settings, uint32_t& address, uint16_t& port);
// The same from a host text (dotted address or host name) and a port number.
bool clientResolveHost(const char* host, const char* dnsSetting, uint32_t& address);
