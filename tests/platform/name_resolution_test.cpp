#include "platform/name_resolution.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "local_resolver.h"
#include "platform/sockets.h"

namespace {

using localdns::aRecord;
using localdns::Bytes;
using localdns::Datagram;
using localdns::LocalResolver;
using localdns::record;
using localdns::reply;

Bytes queryFor(const char* name, uint16_t id = 0x1234) {
    Bytes q(12 + 1100);
    int32_t n = dnsBuildQuery(name, id, q.data(), static_cast<int32_t>(q.size()));
    q.resize(static_cast<size_t>(n));
    return q;
}

std::string dotted(uint32_t address) {
    char text[64];
    formatDottedAddress(address, text);
    return text;
}

TEST(DnsQuery, EncodesTheQuestion) {
    Bytes q = queryFor("a.b.c", 0xBEEF);
    const Bytes expected = {0xBE, 0xEF, 0x01, 0x00, 0, 1,   0, 0, 0, 0, 0, 0,  // header
                            1,    'a',  1,    'b',  1, 'c', 0, 0, 1, 0, 1};
    EXPECT_EQ(q, expected);
    EXPECT_EQ(queryFor("example.org.").size(), queryFor("example.org").size());

    std::string longest(kDnsMaxName, 'a');
    for (size_t i = 60; i < longest.size(); i += 61) longest[i] = '.';
    EXPECT_EQ(queryFor(longest.c_str()).size(), static_cast<size_t>(12 + kDnsMaxName + 2 + 4));
    std::string tooLong = longest + "b";
    for (const std::string& bad :
         {tooLong, std::string(""), std::string("a..b"), std::string(64, 'x'), std::string(".")}) {
        EXPECT_TRUE(queryFor(bad.c_str()).empty()) << bad.size();
    }
}

TEST(DnsReply, OnlyAnAnswerToOurQuestionCounts) {
    const Bytes q = queryFor("server.example");
    Bytes wrongId = reply(q, {aRecord(9, 9, 9, 9)});
    wrongId[1] ^= 1;
    Bytes otherQuestion = reply(queryFor("server.exampla"), {aRecord(9, 9, 9, 9)});
    otherQuestion[0] = q[0];
    otherQuestion[1] = q[1];
    Bytes cut = reply(q, {aRecord(1, 2, 3, 4)});
    cut.resize(cut.size() - 2);
    Bytes upperCase = reply(q, {aRecord(5, 6, 7, 8)});
    upperCase[13] = 'S';
    Bytes loop = reply(q, {});
    loop[7] = 1;
    loop.insert(loop.end(), {0x3F});  // a label running past the end
    struct Case {
        const char* what;
        Bytes message;
        const char* address;  // null: no address
    };
    const std::vector<Case> cases = {
        {"plain answer", reply(q, {aRecord(10, 1, 2, 3)}), "10.1.2.3"},
        {"alias first", reply(q, {record(5, {3, 'w', 'w', 'w', 0xC0, 0x0C}), aRecord(10, 4, 5, 6)}),
         "10.4.5.6"},
        // The address is found in the answer, not in the last four bytes of the datagram.
        {"trailing bytes", reply(q, {aRecord(10, 7, 8, 9)}, 0x8180, {0xDE, 0xAD, 0xBE, 0xEF}),
         "10.7.8.9"},
        {"case of the name", upperCase, "5.6.7.8"},
        {"wrong identifier", wrongId, nullptr},
        {"other question", otherQuestion, nullptr},
        {"name error", reply(q, {aRecord(1, 2, 3, 4)}, 0x8183), nullptr},
        {"server failure", reply(q, {aRecord(1, 2, 3, 4)}, 0x8182), nullptr},
        {"a query, not a reply", reply(q, {aRecord(1, 2, 3, 4)}, 0x0100), nullptr},
        {"alias only", reply(q, {record(5, {3, 'w', 'w', 'w', 0})}), nullptr},
        {"no answers", reply(q, {}, 0x8180, {1, 2, 3, 4}), nullptr},
        {"other class", reply(q, {record(1, {1, 2, 3, 4}, 3)}), nullptr},
        {"long A data", reply(q, {record(1, {1, 2, 3, 4, 5})}), nullptr},
        {"cut record", cut, nullptr},
        {"runaway label", loop, nullptr},
        {"header only", Bytes(q.begin(), q.begin() + 12), nullptr},
        {"short", Bytes{q[0], q[1], 0x81}, nullptr},
    };
    for (const Case& c : cases) {
        uint32_t a = dnsAddressFromReply(c.message.data(), static_cast<int32_t>(c.message.size()),
                                         q.data(), static_cast<int32_t>(q.size()));
        if (c.address == nullptr) {
            EXPECT_EQ(a, 0u) << c.what;
        } else {
            EXPECT_EQ(dotted(a), c.address) << c.what;
        }
    }
}

TEST(DnsResolverSetting, ParsesAddressAndPort) {
    DnsResolver r;
    ASSERT_TRUE(dnsResolverFromText("127.0.0.1:5353", r));
    EXPECT_EQ(dotted(r.address), "127.0.0.1");
    EXPECT_EQ(portFromNetwork(r.port), 5353);
    ASSERT_TRUE(dnsResolverFromText("9.9.9.9", r));
    EXPECT_EQ(portFromNetwork(r.port), 53);
    for (const char* bad : {"", "1.2.3", "1.2.3.4:", "1.2.3.4:0", "1.2.3.4:70000", "256.1.1.1",
                            "dns.example", "1.2.3.4 "}) {
        EXPECT_FALSE(dnsResolverFromText(bad, r)) << bad;
    }

    std::string path = ::testing::TempDir() + "resolv-" + std::to_string(::getpid());
    std::ofstream(path) << "# comment\nsearch example\nnameserver ::1\nnameserver 10.0.0.53\n"
                           "nameserver 10.0.0.54\n";
    ASSERT_TRUE(dnsResolverFromSystem(r, path.c_str()));
    EXPECT_EQ(dotted(r.address), "10.0.0.53");
    EXPECT_EQ(portFromNetwork(r.port), 53);
    std::ofstream(path) << "nameserver fe80::1\n";
    EXPECT_FALSE(dnsResolverFromSystem(r, path.c_str()));
    std::remove(path.c_str());
    EXPECT_FALSE(dnsResolverFromSystem(r, "/nonexistent/resolv.conf"));
}

TEST(DnsResolve, AgainstTheLocalResolver) {
    LocalResolver dns([](const Bytes& q, int) {
        return std::vector<Datagram>{{reply(q, {aRecord(10, 20, 30, 40)})}};
    });
    EXPECT_EQ(dotted(resolveHostName("ortivex.test", dns.resolver)), "10.20.30.40");
    // The query asked for the name given, with an identifier that changes.
    Bytes first = dns.lastQuery();
    ASSERT_GE(first.size(), 12u + 14u);
    EXPECT_EQ(std::memcmp(first.data() + 12, "\x07ortivex\x04test", 14), 0);
    uint16_t ids[8];
    for (uint16_t& id : ids) {
        resolveHostName("ortivex.test", dns.resolver);
        Bytes q = dns.lastQuery();
        id = static_cast<uint16_t>(q[0] << 8 | q[1]);
    }
    bool varied = false;
    for (uint16_t id : ids) varied = varied || id != ids[0];
    EXPECT_TRUE(varied);
}

TEST(DnsResolve, AResolvedNameMatchesItsDottedText) {
    LocalResolver dns([](const Bytes& q, int) {
        return std::vector<Datagram>{{reply(q, {aRecord(127, 0, 0, 1)})}};
    });
    EXPECT_EQ(resolveHostName("localhost.test", dns.resolver), parseDottedAddress("127.0.0.1"));
}

TEST(DnsResolve, ForgedRepliesAreDropped) {
    // Before the true answer, the resolver's port sends forgeries with a wrong identifier and a
    // wrong question, and another port sends a perfect-looking answer.
    LocalResolver dns([](const Bytes& q, int) {
        Bytes wrongId = reply(q, {aRecord(6, 6, 6, 6)});
        wrongId[0] ^= 0xFF;
        Bytes garbage = {0xFF, 0x00, 0x13};
        return std::vector<Datagram>{{reply(q, {aRecord(6, 6, 6, 7)}), true},
                                     {wrongId},
                                     {garbage},
                                     {reply(q, {aRecord(10, 0, 0, 9)})}};
    });
    EXPECT_EQ(dotted(resolveHostName("ortivex.test", dns.resolver)), "10.0.0.9");
}

TEST(DnsResolve, RetriesWhenTheFirstQueriesGoUnanswered) {
    LocalResolver dns([](const Bytes& q, int number) {
        if (number < 3) return std::vector<Datagram>{};
        return std::vector<Datagram>{{reply(q, {aRecord(10, 3, 3, 3)})}};
    });
    EXPECT_EQ(dotted(resolveHostName("ortivex.test", dns.resolver)), "10.3.3.3");
    EXPECT_EQ(dns.queries(), 4);
}

TEST(DnsResolve, GivesUpAfterEightAttempts) {
    LocalResolver dns([](const Bytes& q, int) {
        // Only answers that never count: an error, and an alias without an address.
        return std::vector<Datagram>{{reply(q, {aRecord(1, 1, 1, 1)}, 0x8183)},
                                     {reply(q, {record(5, {1, 'x', 0})})}};
    });
    EXPECT_EQ(resolveHostName("ortivex.test", dns.resolver), 0u);
    EXPECT_EQ(dns.queries(), 8);
    EXPECT_EQ(resolveHostName("", dns.resolver), 0u);
    EXPECT_EQ(resolveHostName("ortivex.test", DnsResolver{}), 0u);
}

}  // namespace
