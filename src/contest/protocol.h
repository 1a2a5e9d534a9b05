#pragma once
// The client-server protocol: one exchange per TCP connection, opened by the server's 16-byte
// challenge (its version text and random bytes, also the exchange's AES-128 key) and the
// client's encrypted command block; then either the synchronise exchange (table state, record
// requests, records without key and source) or the publish exchange (ready, the published
// record, the reply). The server side runs on its connection threads (contest/server.h); the
// client side is called by the join page, the client synchronisation and ortivex-cli.
//
// Exchanges run over a ProtocolChannel: a connected socket, or an in-memory stand-in in the
// tests and the fuzz target, through the very same code.

#include <cstdint>

#include "battle/program_record.h"
#include "platform/sockets.h"

constexpr int32_t challengeSize = 16;
constexpr int32_t commandBlockSize = 16;
constexpr int32_t tableStateSize = 8;
constexpr int32_t handshakeTimeout = 1800;      // ms: every server wait, the client's handshake
constexpr int32_t recordReceiveTimeout = 2200;  // ms: each receive of a downloaded record
constexpr int32_t connectTimeout = 3000;        // ms: setting up the connection itself
constexpr int32_t requestEnd = 0xFFFF;          // the record request that ends a download
constexpr int32_t versionTextSize = 20;         // "server.version", at most 19 characters

enum ProtocolCommand : int32_t { CommandSynchronise = 0, CommandPublish = 1 };
enum PublishReply : int32_t { PublishStored = 0, PublishKeyNotConfigured = 1 };

// A byte stream. send sends every byte or fails; receive does one receive of at most n bytes
// waiting at most timeoutMs: the count, 0 when the peer closed, -1 on error or time-out.
struct ProtocolChannel {
    void* context = nullptr;
    bool (*send)(void* context, const void* data, int32_t n) = nullptr;
    int32_t (*receive)(void* context, void* data, int32_t n, int32_t timeoutMs) = nullptr;
    // Called after every receive that brought bytes (the server's slot idle clock); may be null.
    void (*received)(void* context) = nullptr;
};

// A channel over a connected socket; the receive time-out is set on the socket when it changes.
struct SocketChannel {
    SocketHandle socket = kNoSocket;
    int32_t timeoutSet = -1;
    ProtocolChannel channel();
};

// Receives exactly n bytes, each receive waiting at most timeoutMs; false on a time-out, an
// error or a close before all n bytes arrived.
bool channelReceiveExactly(ProtocolChannel& channel, void* data, int32_t n, int32_t timeoutMs);

// The version text as it is kept: at most 19 characters, zero-padded to 20 bytes.
void protocolVersionText(const char* text, char out[versionTextSize]);
// True when the first 8 bytes of the two zero-padded version texts are equal.
bool protocolVersionsMatch(const uint8_t* challenge, const char version[versionTextSize]);

// The server's challenge: the first 8 bytes of its version text, then 8 bytes each
// (r mod 2^24) mod 255 for successive states r of the global random generator.
void protocolBuildChallenge(const char version[versionTextSize], uint8_t challenge[challengeSize]);
// The command block: the command in byte 0, zeros after it, encrypted under the challenge.
void protocolEncryptCommand(const uint8_t challenge[challengeSize], int32_t command,
                            uint8_t block[commandBlockSize]);
// The command a block carries, or -1 when it decrypts to anything but 0 or 1 followed by zeros.
int32_t protocolDecryptCommand(const uint8_t challenge[challengeSize],
                               const uint8_t block[commandBlockSize]);

// Little-endian integers of the messages.
void protocolPut32(uint8_t* out, uint32_t value);
uint32_t protocolGet32(const uint8_t* in);

// How a client exchange ended.
enum ClientFailure : int32_t {
    ClientOk = 0,
    ClientNoConnection = 1,  // no socket, or the connection could not be set up
    ClientTimeOut = 2,       // an expected message did not arrive in time
    ClientBadHandshake = 3,  // a challenge or ready message of the wrong size or value
    ClientClosed = 4,        // the server closed without a reply
    ClientSendFailed = 5,
};
// A short text for each failure ("no connection", "time-out", ...).
const char* clientFailureText(int32_t failure);

// The result of a client publish: reply 0 (stored) or 1 (key not configured), or -1 with the
// failure.
struct PublishOutcome {
    int32_t reply = -1;
    int32_t failure = ClientOk;
};

// The record a publishing client sends: name, author, key, picture and source of the given
// record; every other byte 0.
void protocolPublishedRecord(const ProgramRecord& from, ProgramRecord& out);

// The client side of the publish exchange over an open channel (the handshake included).
PublishOutcome clientPublishOver(ProtocolChannel& channel, const ProgramRecord& record);
// Opens a TCP socket (bound to localAddress when it is not 0), connects to the server address
// and port (network order), runs the publish exchange and closes the socket. Blocks for at most
// the connection time-out and the exchange's receive time-outs, after waiting out the pacing of
// the last exchange with that server (contest/client_pacing.h); its end is recorded there.
PublishOutcome clientPublish(uint32_t serverAddress, uint16_t serverPort,
                             const ProgramRecord& record, uint32_t localAddress = 0);

// Opens a TCP socket (bound to localAddress when it is not 0) and connects it to the server
// with the connection time-out; kNoSocket on failure.
SocketHandle protocolConnect(uint32_t serverAddress, uint16_t serverPort, uint32_t localAddress);
