#pragma once
// Host name resolution by one DNS query over UDP (RFC 1035), sent by the game itself to a
// configured resolver. A reply counts only when it comes from that resolver's address and port,
// carries the query's random identifier and its question, reports no error, and holds an A
// record of the class IN in its answer section. Users: the join page and the client
// synchronisation, when "server.ip" gives no address.

#include <cstdint>

constexpr int32_t kDnsMaxName = 1007;
constexpr int32_t kDnsMaxReply = 1024;

// Where queries go: an IPv4 address and a UDP port, both in network byte order.
struct DnsResolver {
    uint32_t address = 0;
    uint16_t port = 0;
};

// "a.b.c.d" or "a.b.c.d:port" (port 53 when none is given); false for any other text.
bool dnsResolverFromText(const char* text, DnsResolver& resolver);
// The first IPv4 "nameserver" line of a resolv.conf file (normally "/etc/resolv.conf").
bool dnsResolverFromSystem(DnsResolver& resolver, const char* resolvConfPath = "/etc/resolv.conf");

// Writes the query for an A record of name into out; its size, or 0 when the name is empty,
// longer than kDnsMaxName, has an empty or over-long label, or out is too small.
int32_t dnsBuildQuery(const char* name, uint16_t identifier, uint8_t* out, int32_t capacity);
// The first A record of a reply to query (identifier and question compared), in network byte
// order; 0 when the reply does not answer the query or holds no A record.
uint32_t dnsAddressFromReply(const uint8_t* reply, int32_t size, const uint8_t* query,
                             int32_t querySize);

// Resolves name: up to 8 attempts, each sending the query and waiting 200 ms for a reply that
// counts. The address in network byte order, or 0.
uint32_t resolveHostName(const char* name, const DnsResolver& resolver);
