#pragma once
// IPv4 TCP sockets for the game and its server: the endpoint record, sockets with 2 MiB
// buffers and receive time-outs, sends repeated until every byte is gone, and the dotted
// address text. Addresses and ports are held in network byte order.
//
// Any thread may open sockets; each socket is used by one thread at a time.

#include <cstdint>

#include "platform/threads.h"

using SocketHandle = int32_t;
constexpr SocketHandle kNoSocket = -1;

constexpr int32_t kSocketBufferBytes = 0x200000;

// An IPv4 socket address as the wire keeps it: family 2, port, address, eight zero bytes.
struct SocketAddress {
    uint16_t family = 0;
    uint16_t port = 0;     // network byte order
    uint32_t address = 0;  // network byte order; 0 means no address
    uint8_t zero[8] = {};
};
static_assert(sizeof(SocketAddress) == 16, "an IPv4 socket address is 16 bytes");

// A connected or listening socket with its stop flag, its peer and the thread that serves it.
struct TcpEndpoint {
    SocketHandle socket = kNoSocket;
    int32_t stop = 0;
    SocketAddress peer;
    ThreadRecord thread;
};

// Creates an IPv4 TCP socket with 2 MiB receive and send buffers and clears the stop flag.
// False when the system gives no socket.
bool openTcpSocket(TcpEndpoint& endpoint);

// Receive and send time-outs in milliseconds (the game uses 1800 and 2200); false on failure.
bool socketSetReceiveTimeout(SocketHandle socket, int32_t ms);
bool socketSetSendTimeout(SocketHandle socket, int32_t ms);

// Connects to address:port, waiting at most timeoutMs for the connection to be set up.
bool socketConnect(SocketHandle socket, uint32_t address, uint16_t port, int32_t timeoutMs);
// Binds to address:port (address 0: every local address); the address may be reused at once
// after an earlier server ends.
bool socketBind(SocketHandle socket, uint32_t address, uint16_t port);
bool socketListen(SocketHandle socket, int32_t backlog);
// Waits for a connection; kNoSocket on failure or when the listening socket was shut down.
SocketHandle socketAccept(SocketHandle listening, SocketAddress* peer);
// The port a socket is bound to (network order), 0 on failure.
uint16_t socketLocalPort(SocketHandle socket);

// Sends all n bytes, repeating as needed; false when an error or a send time-out stops it.
bool socketSendAll(SocketHandle socket, const void* data, int32_t n);
// Sends all n bytes within ms in all, however slowly the peer takes them; false on an error or
// when the time is up.
bool socketSendWithin(SocketHandle socket, const void* data, int32_t n, int32_t ms);
// One receive of at most n bytes: the count, 0 when the peer closed, -1 on error or time-out.
int32_t socketReceive(SocketHandle socket, void* data, int32_t n);
// Ends both directions (wakes a thread blocked in accept or receive) and closes.
void socketShutdown(SocketHandle socket);
// Ends both directions without closing: a thread blocked on the socket wakes and closes it
// itself. kNoSocket does nothing.
void socketWake(SocketHandle socket);
void socketClose(SocketHandle socket);

// A connected pair of local stream sockets (for tests and fuzzing of the exchange code).
bool socketPair(SocketHandle pair[2]);

// UDP datagrams (the name query and the local resolver of the tests): a socket bound to
// address:port (port 0: any free one), one datagram sent, and one received within timeoutMs
// with its sender (-1 when none came).
SocketHandle udpOpen(uint32_t address, uint16_t port);
bool udpSendTo(SocketHandle socket, const void* data, int32_t n, uint32_t address, uint16_t port);
int32_t udpReceiveFrom(SocketHandle socket, void* data, int32_t n, int32_t timeoutMs,
                       uint32_t* fromAddress, uint16_t* fromPort);

// Dotted IPv4 text: up to four parts separated by '.', each with leading spaces, an optional
// sign and decimal digits accumulated into 8 bits (wrapping); missing parts are 0; empty text
// gives 0.
uint32_t parseDottedAddress(const char* text);
// The four bytes in decimal separated by dots into a buffer of at least 16 (64 by custom).
void formatDottedAddress(uint32_t address, char* buffer64);

// A port number from the settings in network byte order.
uint16_t portToNetwork(int32_t port);
int32_t portFromNetwork(uint16_t port);
