// IPv4 TCP sockets on the POSIX socket interface.

#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Wraps the POSIX socket calls so that callers get a handle, a count or a bool and need not read
// errno. Addresses and ports travel in network byte order, so they are copied here without
// conversion; the two port helpers at the end do the swapping. A TCP socket is opened first, which
// sets its buffers, and is then connected, or bound and listened on. Waiting calls start again
// when a signal interrupts them. The caller owns the handles it receives and must close them.
sockaddr_in toSystem(uint32_t address, uint16_t port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = port;
    a.sin_addr.s_addr = address;
    return a;
}

// 1800 ms becomes 1 second and 800000 microseconds. Zero means no time-out, so calls then wait
// without limit.
bool setTimeout(SocketHandle socket, int option, int32_t ms) {
    timeval t;
    t.tv_sec = ms / 1000;
    t.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
    return setsockopt(socket, SOL_SOCKET, option, &t, sizeof t) == 0;
}

}  // namespace

bool openTcpSocket(TcpEndpoint& endpoint) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) return false;
    int size = kSocketBufferBytes;
    // The sizes are set before connect or listen because TCP settles its window scaling in the
    // handshake. They are requests: the system may grant less, and the socket is used all the
    // same.
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    endpoint.socket = s;
    endpoint.stop = 0;
    return true;
}

bool socketSetReceiveTimeout(SocketHandle socket, int32_t ms) {
    return setTimeout(socket, SO_RCVTIMEO, ms);
}

bool socketSetSendTimeout(SocketHandle socket, int32_t ms) {
    return setTimeout(socket, SO_SNDTIMEO, ms);
}

bool socketConnect(SocketHandle socket, uint32_t address, uint16_t port, int32_t timeoutMs) {
    if (socket < 0) return false;
    sockaddr_in target = toSystem(address, port);
    int flags = fcntl(socket, F_GETFL);
    // Non-blocking mode makes connect return at once with EINPROGRESS, so that the poll below
    // limits the wait.
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    int rc = connect(socket, reinterpret_cast<sockaddr*>(&target), sizeof target);
    bool ok = rc == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd wait{socket, POLLOUT, 0};
        int ready;
        do {
            ready = poll(&wait, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready == 1) {
            // A refused connection also ends the poll, so the outcome is read from SO_ERROR.
            int error = 0;
            socklen_t length = sizeof error;
            ok = getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    // The old flags come back on success and failure alike, as later blocking calls rely on them.
    // A failed socket stays open for the caller to close.
    fcntl(socket, F_SETFL, flags);
    return ok;
}

bool socketBind(SocketHandle socket, uint32_t address, uint16_t port) {
    if (socket < 0) return false;
    int one = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local = toSystem(address, port);
    return bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

bool socketListen(SocketHandle socket, int32_t backlog) {
    return socket >= 0 && listen(socket, backlog) == 0;
}

SocketHandle socketAccept(SocketHandle listening, SocketAddress* peer) {
    sockaddr_in from;
    for (;;) {
        socklen_t length = sizeof from;
        int s = accept4(listening, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (s >= 0) {
            if (peer != nullptr) {
                *peer = SocketAddress{};
                peer->family = 2;
                peer->port = from.sin_port;
                peer->address = from.sin_addr.s_addr;
            }
            return s;
        }
        // A connection that went away before it was taken is no reason to stop accepting.
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        return kNoSocket;
    }
}

// After a bind to port 0 this gives the port the system picked.
uint16_t socketLocalPort(SocketHandle socket) {
    sockaddr_in local;
    socklen_t length = sizeof local;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return local.sin_port;
}

bool socketSendAll(SocketHandle socket, const void* data, int32_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    int32_t sent = 0;
    while (sent < n) {
        // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE, which ends the
        // process by default.
        ssize_t k = send(socket, bytes + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        // A send time-out arrives here as -1 too. Part of the data may already be gone, so the
        // caller cannot simply send it all again.
        if (k <= 0) return false;
        sent += static_cast<int32_t>(k);
    }
    return true;
}

bool socketSendWithin(SocketHandle socket, const void* data, int32_t n, int32_t ms) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    timespec begun;
    clock_gettime(CLOCK_MONOTONIC, &begun);
    int32_t sent = 0;
    while (sent < n) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: from 10.9 s to 12.1 s gives 2000 - 800 = 1200 ms.
        int64_t elapsed = (now.tv_sec - begun.tv_sec) * 1000 + (now.tv_nsec - begun.tv_nsec) / 1000000;
        if (elapsed >= ms) return false;
        pollfd wait{socket, POLLOUT, 0};
        int ready = poll(&wait, 1, static_cast<int>(ms - elapsed));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        // Writable means room for some bytes, not for all the rest; without MSG_DONTWAIT a
        // blocking send could outlast the limit. A full buffer leads back to the clock check.
        ssize_t k = send(socket, bytes + sent, static_cast<size_t>(n - sent),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (k <= 0) return false;
        sent += static_cast<int32_t>(k);
    }
    return true;
}

int32_t socketReceive(SocketHandle socket, void* data, int32_t n) {
    // A receive of zero bytes would return 0, which callers take for a closed peer.
    if (n <= 0) return -1;
    for (;;) {
        ssize_t k = recv(socket, data, static_cast<size_t>(n), 0);
        if (k < 0 && errno == EINTR) continue;
        return k < 0 ? -1 : static_cast<int32_t>(k);
    }
}

void socketShutdown(SocketHandle socket) {
    if (socket < 0) return;
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

// The descriptor stays open, so its number cannot go to another socket while the blocked thread
// still uses it.
void socketWake(SocketHandle socket) {
    if (socket >= 0) shutdown(socket, SHUT_RDWR);
}

void socketClose(SocketHandle socket) {
    if (socket >= 0) close(socket);
}

bool socketPair(SocketHandle pair[2]) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    pair[0] = fds[0];
    pair[1] = fds[1];
    return true;
}

SocketHandle udpOpen(uint32_t address, uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) return kNoSocket;
    sockaddr_in local = toSystem(address, port);
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(s);
        return kNoSocket;
    }
    return s;
}

bool udpSendTo(SocketHandle socket, const void* data, int32_t n, uint32_t address, uint16_t port) {
    sockaddr_in target = toSystem(address, port);
    return sendto(socket, data, static_cast<size_t>(n), MSG_NOSIGNAL,
                  reinterpret_cast<sockaddr*>(&target), sizeof target) == n;
}

int32_t udpReceiveFrom(SocketHandle socket, void* data, int32_t n, int32_t timeoutMs,
                       uint32_t* fromAddress, uint16_t* fromPort) {
    pollfd wait{socket, POLLIN, 0};
    int ready;
    do {
        ready = poll(&wait, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) return -1;
    sockaddr_in from;
    socklen_t length = sizeof from;
    // MSG_DONTWAIT matters because a datagram can be dropped after poll reported it, and a
    // blocking call would then wait past the time-out. A datagram longer than n is cut to n bytes;
    // an empty one gives 0, which is no error here.
    ssize_t k = recvfrom(socket, data, static_cast<size_t>(n), MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &length);
    if (k < 0) return -1;
    if (fromAddress != nullptr) *fromAddress = from.sin_addr.s_addr;
    if (fromPort != nullptr) *fromPort = from.sin_port;
    return static_cast<int32_t>(k);
}

uint32_t parseDottedAddress(const char* text) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (text == nullptr || text[0] == 0) return 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        while (*p == ' ') ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') {
            negative = *p == '-';
            ++p;
        }
        uint8_t value = 0;
        while (*p >= '0' && *p <= '9') {
            // The value wraps at 8 bits: "300" goes 3, 30, then 300 - 256 = 44. With a minus sign,
            // "-1" becomes 255.
            value = static_cast<uint8_t>(value * 10 + (*p - '0'));
            ++p;
        }
        if (negative) value = static_cast<uint8_t>(-value);
        bytes[part] = value;
        // Anything but a separator ends the text's parts.
        if (*p != '.') break;
        ++p;
    }
    uint32_t address;
    // The first part lands at the lowest address in memory, which is network byte order on any
    // machine.
    std::memcpy(&address, bytes, 4);
    return address;
}

void formatDottedAddress(uint32_t address, char* buffer64) {
    uint8_t bytes[4];
    std::memcpy(bytes, &address, 4);
    std::snprintf(buffer64, 16, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

uint16_t portToNetwork(int32_t port) {
    return htons(static_cast<uint16_t>(port));
}

int32_t portFromNetwork(uint16_t port) {
    return ntohs(port);
}
