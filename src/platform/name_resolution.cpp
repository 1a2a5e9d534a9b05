// DNS queries over a non-blocking UDP socket, and the reply checks that keep a forged or
// malformed datagram from deciding an address.

#include "platform/name_resolution.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/sockets.h"
#include "platform/threads.h"

namespace {

// A name is encoded once by dnsBuildQuery, resolveHostName sends those same bytes on every attempt
// through one socket, and dnsAddressFromReply judges each datagram against them, so the identifier
// and question are read back from the query buffer. The resolver must be filled first, by
// dnsResolverFromText directly or through dnsResolverFromSystem, since a zero address ends
// resolveHostName at once. A zero size or address means failure throughout, and no state is kept
// between calls.
constexpr int32_t kHeader = 12;
constexpr int32_t kAttempts = 8;
// resolveHostName blocks its caller, so a silent resolver costs about 8 x 200 = 1600 ms.
constexpr int32_t kAttemptWaitMs = 200;

// Big-endian, as DNS sends its numbers: bytes 1, 2 give 258. Callers check that both bytes lie
// inside the message.
uint16_t read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Skips a possibly compressed name starting at offset; the offset after it, or -1.
int32_t skipName(const uint8_t* m, int32_t size, int32_t offset) {
    // Each round passes one length byte and its label, so a 3-letter label moves offset by 4. A
    // label that runs past the end leaves the loop and gives -1.
    while (offset < size) {
        uint8_t length = m[offset];
        if (length == 0) return offset + 1;
        // A compression pointer takes two bytes and ends the name. It is not followed, so pointers
        // cannot make this loop circle.
        if ((length & 0xC0) == 0xC0) return offset + 2 <= size ? offset + 2 : -1;
        if ((length & 0xC0) != 0) return -1;
        offset += 1 + length;
    }
    return -1;
}

uint16_t randomIdentifier() {
    uint16_t id = 0;
    // A short read counts as failure too, so a half-filled identifier is not used.
    if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) {
        // Without the system's source, the clock still keeps the identifier from being fixed.
        id = static_cast<uint16_t>(clockMilliseconds() * 2654435761u >> 16);
    }
    return id;
}

}  // namespace

bool dnsResolverFromText(const char* text, DnsResolver& resolver) {
    if (text == nullptr) return false;
    int parts[5] = {0, 0, 0, 0, 53};
    int counted = 0;
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (*p < '0' || *p > '9') return false;
        int value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            // Checked after each digit, so value never exceeds 2559 and cannot overflow however
            // many digits follow. Leading zeros stay decimal: "010" is 10.
            if (value > 255) return false;
            ++p;
        }
        parts[i] = value;
        ++counted;
        if (i < 3) {
            if (*p != '.') return false;
            ++p;
        }
    }
    if (*p == ':') {
        ++p;
        if (*p < '0' || *p > '9') return false;
        int port = 0;
        while (*p >= '0' && *p <= '9') {
            port = port * 10 + (*p - '0');
            if (port > 65535) return false;
            ++p;
        }
        if (port == 0) return false;
        parts[4] = port;
    }
    // Anything left over is refused here, such as a trailing space or a fifth part in "1.2.3.4.5".
    if (*p != 0 || counted != 4) return false;
    uint8_t bytes[4] = {static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
                        static_cast<uint8_t>(parts[2]), static_cast<uint8_t>(parts[3])};
    // Copying the bytes in written order gives network order on any host, so only the port needs
    // htons.
    std::memcpy(&resolver.address, bytes, 4);
    resolver.port = htons(static_cast<uint16_t>(parts[4]));
    return true;
}

bool dnsResolverFromSystem(DnsResolver& resolver, const char* resolvConfPath) {
    FILE* file = std::fopen(resolvConfPath, "r");
    if (file == nullptr) return false;
    char line[512];
    bool found = false;
    // A nameserver line whose value is refused does not end the search; the next one is tried.
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        char word[32];
        char value[128];
        // The widths leave room for each terminator. Text after the second word is ignored.
        if (std::sscanf(line, " %31s %127s", word, value) != 2) continue;
        if (std::strcmp(word, "nameserver") != 0) continue;
        // IPv6 resolvers are skipped: the query goes out over IPv4.
        found = std::strchr(value, ':') == nullptr && dnsResolverFromText(value, resolver);
    }
    std::fclose(file);
    return found;
}

int32_t dnsBuildQuery(const char* name, uint16_t identifier, uint8_t* out, int32_t capacity) {
    if (name == nullptr) return 0;
    int32_t length = static_cast<int32_t>(std::strlen(name));
    // A trailing dot names the root; it adds no label.
    if (length > 0 && name[length - 1] == '.') --length;
    if (length == 0 || length > kDnsMaxName) return 0;
    // The 2 covers the first label's length byte and the closing zero; every later length byte
    // takes the place of a dot. The 4 is type and class. "example.com" needs 12 + 11 + 2 + 4 = 29
    // bytes.
    int32_t size = kHeader + length + 2 + 4;
    if (capacity < size) return 0;
    std::memset(out, 0, static_cast<size_t>(size));
    out[0] = static_cast<uint8_t>(identifier >> 8);
    out[1] = static_cast<uint8_t>(identifier);
    out[2] = 0x01;  // recursion desired
    out[5] = 1;     // one question
    int32_t at = kHeader;
    int32_t start = 0;
    // The test is <= so that a dot left at the end yields one more, empty label and is refused:
    // "a.." loses one dot, then fails at start = 2. On such a failure out is already partly
    // written.
    while (start <= length) {
        int32_t end = start;
        while (end < length && name[end] != '.') ++end;
        int32_t label = end - start;
        // 63 is the largest length that leaves the top two bits clear, which skipName uses to tell
        // a label from a pointer.
        if (label == 0 || label > 63) return 0;
        out[at++] = static_cast<uint8_t>(label);
        std::memcpy(out + at, name + start, static_cast<size_t>(label));
        at += label;
        start = end + 1;
    }
    out[at++] = 0;
    out[at++] = 0;
    out[at++] = 1;  // type A
    out[at++] = 0;
    out[at++] = 1;  // class IN
    return at;
}

// Checks the header, then the question, then walks the answer records in order and returns the
// first fitting address. Each length is tested before the bytes behind it are read.
uint32_t dnsAddressFromReply(const uint8_t* m, int32_t size, const uint8_t* query,
                             int32_t querySize) {
    if (size < kHeader || querySize < kHeader) return 0;
    if (m[0] != query[0] || m[1] != query[1]) return 0;  // not our identifier
    if ((m[2] & 0x80) == 0) return 0;                    // not a response
    if ((m[3] & 0x0F) != 0) return 0;                    // an error code
    if (read16(m + 4) != 1) return 0;
    // The question must be ours, byte for byte (names compared without regard to case).
    int32_t question = querySize - kHeader;
    if (size < kHeader + question) return 0;
    for (int32_t i = 0; i < question; ++i) {
        uint8_t a = m[kHeader + i];
        uint8_t b = query[kHeader + i];
        // Folding case over the whole question is harmless to its other bytes: label lengths are
        // at most 63, below 'A' (65), and type and class hold only 0 and 1.
        if (a >= 'A' && a <= 'Z') a = static_cast<uint8_t>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b + 32);
        if (a != b) return 0;
    }
    int32_t answers = read16(m + 6);
    int32_t at = kHeader + question;
    for (int32_t i = 0; i < answers; ++i) {
        at = skipName(m, size, at);
        // Ten fixed bytes follow the name: type, class, a four-byte time to live and the data
        // length.
        if (at < 0 || at + 10 > size) return 0;
        uint16_t type = read16(m + at);
        uint16_t klass = read16(m + at + 2);
        int32_t dataLength = read16(m + at + 8);
        at += 10;
        if (at + dataLength > size) return 0;
        // The record's own name is skipped without comparison, so an A record listed after an
        // alias (CNAME) is found too.
        if (type == 1 && klass == 1 && dataLength == 4) {
            uint32_t address;
            std::memcpy(&address, m + at, 4);
            return address;
        }
        at += dataLength;
    }
    return 0;
}

uint32_t resolveHostName(const char* name, const DnsResolver& resolver) {
    if (name == nullptr || resolver.address == 0) return 0;
    // 12 + 1007 + 2 + 4 = 1025 bytes, enough for the longest name dnsBuildQuery accepts.
    uint8_t query[kHeader + kDnsMaxName + 2 + 4];
    int32_t querySize = dnsBuildQuery(name, randomIdentifier(), query, sizeof query);
    if (querySize == 0) return 0;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) return 0;
    int flags = fcntl(s, F_GETFL);
    // poll may report a datagram that recvfrom then cannot deliver; on a blocking socket that call
    // could hang past the attempt's wait.
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) {
        std::printf("ioctlsocket failed!\n");
        close(s);
        return 0;
    }
    int size = 0x100000;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    int one = 1;
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
        close(s);
        return 0;
    }
    sockaddr_in target;
    std::memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_port = resolver.port;
    target.sin_addr.s_addr = resolver.address;
    uint32_t found = 0;
    for (int attempt = 0; attempt < kAttempts && found == 0; ++attempt) {
        // The result is not examined: a failed send uses up its wait and the next attempt sends
        // again. Since the identifier stays the same, a late reply to an earlier attempt still
        // counts.
        sendto(s, query, static_cast<size_t>(querySize), 0, reinterpret_cast<sockaddr*>(&target),
               sizeof target);
        // Every datagram of the attempt's wait is read; those that do not count are dropped,
        // so a forged reply cannot hide the true one behind it.
        uint32_t started = clockMilliseconds();
        for (;;) {
            // Recomputed from the attempt's start each round, so interruptions and dropped
            // datagrams do not prolong it: after one dropped at 150 ms, 50 ms remain.
            int32_t left = kAttemptWaitMs - static_cast<int32_t>(clockMilliseconds() - started);
            if (left <= 0) break;
            pollfd wait{s, POLLIN, 0};
            int ready = poll(&wait, 1, left);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            uint8_t reply[kDnsMaxReply];
            sockaddr_in from;
            socklen_t fromLength = sizeof from;
            ssize_t n = recvfrom(s, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from),
                                 &fromLength);
            if (n < 0) continue;
            if (from.sin_family != AF_INET || from.sin_addr.s_addr != resolver.address ||
                from.sin_port != resolver.port) {
                continue;
            }
            // A reply that reports an error also gives 0, so a name that does not exist runs
            // through all the attempts.
            found = dnsAddressFromReply(reply, static_cast<int32_t>(n), query, querySize);
            if (found != 0) break;
        }
    }
    close(s);
    return found;
}
