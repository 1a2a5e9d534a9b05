/*
 * Checks the bytes that client and server exchange, then runs the client's side of a publish over
 * a ProtocolChannel whose callbacks work on a Script, so replies can be cut at a chosen byte
 * without a socket. A publish has a fixed order: challenge in, command block out, ready word in,
 * record out, reply in. The last test uses a real port to see a connection fail.
 */
#include "contest/protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "runtime/aes.h"
#include "runtime/random_state.h"

namespace {

TEST(Challenge, StartsWithTheVersionAndDrawsFromTheGlobalState) {
    char version[versionTextSize];
    protocolVersionText("ortivex-1.2.3-long-version-text", version);
    EXPECT_EQ(std::strlen(version), 19u);  // at most 19 characters kept
    randomSetState(12345);
    uint8_t challenge[challengeSize];
    protocolBuildChallenge(version, challenge);
    EXPECT_EQ(std::memcmp(challenge, "ortivex-", 8), 0);
    uint64_t state = 12345;
    // Repeats the generator by hand. All 16 steps advance the state, but the first eight results
    // are not seen because version bytes fill those places. Each later byte is the low 24 bits of
    // the state modulo 255, so 1000 would give 235 and no byte can be 255.
    for (int i = 0; i < 16; ++i) {
        state = randomStep(state);
        if (i >= 8) {
            EXPECT_EQ(challenge[i], (state % 0x1000000u) % 255u) << i;
        }
    }
    EXPECT_EQ(randomState(), state);  // advanced once for each of the 16 bytes

    // A short version text is zero-padded.
    protocolVersionText("v1", version);
    protocolBuildChallenge(version, challenge);
    const uint8_t expected[8] = {'v', '1', 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(challenge, expected, 8), 0);
}

TEST(Challenge, VersionsMatchOnTheirFirstEightBytes) {
    struct Case {
        const char* server;
        const char* client;
        bool match;
    };
    // The last case shows that padding counts: after abc the fourth byte is zero on the server's
    // side and d on the client's, so a mere prefix is not a match.
    const Case cases[] = {
        {"ortivex-1", "ortivex-2", true},  // differ after byte 8
        {"ortivex1", "ortivex1", true},   {"ortivex1", "ortivex2", false}, {"", "", true},
        {"abc", "abcd", false},
    };
    for (const Case& c : cases) {
        char server[versionTextSize], client[versionTextSize];
        protocolVersionText(c.server, server);
        protocolVersionText(c.client, client);
        uint8_t challenge[challengeSize];
        protocolBuildChallenge(server, challenge);
        EXPECT_EQ(protocolVersionsMatch(challenge, client), c.match) << c.server << " " << c.client;
    }
}

TEST(CommandBlock, RoundTripsAndRefusesEverythingElse) {
    uint8_t challenge[challengeSize];
    for (int i = 0; i < challengeSize; ++i) challenge[i] = static_cast<uint8_t>(i * 17 + 3);
    for (int32_t command : {CommandSynchronise, CommandPublish}) {
        uint8_t block[commandBlockSize];
        protocolEncryptCommand(challenge, command, block);
        EXPECT_EQ(protocolDecryptCommand(challenge, block), command);
        // It is the one AES-128 block of the command under the challenge.
        uint8_t plain[16] = {static_cast<uint8_t>(command)};
        uint8_t direct[16];
        AesContext aes;
        aes.setKey128(challenge);
        aes.encryptBlock(plain, direct);
        EXPECT_EQ(std::memcmp(block, direct, 16), 0);
        // Under a wrong key it decrypts to noise.
        uint8_t other[challengeSize];
        std::memcpy(other, challenge, challengeSize);
        other[9] ^= 0x80;
        EXPECT_EQ(protocolDecryptCommand(other, block), -1);
    }
    // Encrypting takes these values without complaint; the refusal comes on decrypting, where a
    // block made with the right key but holding an unknown number also gives -1.
    for (int32_t command : {2, 255}) {
        uint8_t block[commandBlockSize];
        protocolEncryptCommand(challenge, command, block);
        EXPECT_EQ(protocolDecryptCommand(challenge, block), -1) << command;
    }
}

TEST(Messages, IntegersAreLittleEndian) {
    uint8_t bytes[4];
    protocolPut32(bytes, 0xFFFF);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0, 0}));
    protocolPut32(bytes, 0x12345678);
    EXPECT_EQ(bytes[0], 0x78);
    EXPECT_EQ(protocolGet32(bytes), 0x12345678u);
}

TEST(Messages, PublishedRecordCarriesOnlyItsFields) {
    ProgramRecord full;
    // Setting the lowest bit makes every byte nonzero, even where the index wraps at 256, so a
    // zero in the sent record shows that the byte was not copied.
    for (uint32_t i = 0; i < programRecordSize; ++i) full.bytes[i] = static_cast<uint8_t>(i | 1);
    ProgramRecord sent;
    protocolPublishedRecord(full, sent);
    for (uint32_t i = 0; i < programRecordSize; ++i) {
        bool kept = i < recordImageOffset;  // name, author, key, picture, source
        ASSERT_EQ(sent.bytes[i], kept ? full.bytes[i] : 0) << i;
    }
}

// An in-memory server script for the client side: bytes to answer with, sends recorded.
struct Script {
    std::vector<uint8_t> replies;
    size_t at = 0;
    std::vector<uint8_t> sent;
    size_t piece = 3;  // replies arrive in pieces this large
};

bool scriptSend(void* c, const void* data, int32_t n) {
    auto* s = static_cast<Script*>(c);
    auto* b = static_cast<const uint8_t*>(data);
    s->sent.insert(s->sent.end(), b, b + n);
    return true;
}

// Returns 0 once the replies run out, as a socket does when the peer has closed. Otherwise it
// gives the least of what is left, what was asked and the piece size: a 16-byte challenge arrives
// as five pieces of 3 and one of 1, so the reader has to loop. The timeout is ignored.
int32_t scriptReceive(void* c, void* data, int32_t n, int32_t) {
    auto* s = static_cast<Script*>(c);
    size_t left = s->replies.size() - s->at;
    if (left == 0) return 0;
    size_t take = std::min({left, static_cast<size_t>(n), s->piece});
    std::memcpy(data, s->replies.data() + s->at, take);
    s->at += take;
    return static_cast<int32_t>(take);
}

TEST(ClientPublish, FollowsTheExchangeAndReadsTheReply) {
    ProgramRecord record;
    record.clear();
    record.setName("N");
    record.setKey("k");
    struct Case {
        std::vector<uint8_t> afterChallenge;
        int32_t reply;
        int32_t failure;
    };
    // After the challenge the first four bytes are the ready word, where 0 means go on, and the
    // next four are the reply, lowest byte first. Reply 1 still counts as ClientOk because the
    // exchange itself completed.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0, ClientOk},
        {{0, 0, 0, 0, 1, 0, 0, 0}, 1, ClientOk},
        {{0, 0, 0, 0, 2, 0, 0, 0}, -1, ClientBadHandshake},  // no such reply
        {{1, 0, 0, 0}, -1, ClientBadHandshake},              // not ready
        {{0, 0}, -1, ClientBadHandshake},                    // ready cut short
        {{0, 0, 0, 0}, -1, ClientClosed},                    // closed without a reply
    };
    for (const Case& c : cases) {
        Script script;
        script.replies.assign(16, 0x5A);
        script.replies.insert(script.replies.end(), c.afterChallenge.begin(),
                              c.afterChallenge.end());
        ProtocolChannel channel{&script, scriptSend, scriptReceive, nullptr};
        PublishOutcome outcome = clientPublishOver(channel, record);
        EXPECT_EQ(outcome.reply, c.reply);
        EXPECT_EQ(outcome.failure, c.failure);
        // Sent bytes are checked only for a completed exchange: the command block comes first,
        // then the whole record, which begins with the name.
        if (c.reply >= 0) {
            ASSERT_EQ(script.sent.size(),
                      static_cast<size_t>(commandBlockSize + programRecordSize));
            uint8_t challenge[16];
            std::memset(challenge, 0x5A, 16);
            EXPECT_EQ(protocolDecryptCommand(challenge, script.sent.data()), CommandPublish);
            EXPECT_EQ(script.sent[commandBlockSize], 'N');
        }
    }
    Script cut;
    cut.replies.assign(15, 1);  // a challenge one byte short
    ProtocolChannel channel{&cut, scriptSend, scriptReceive, nullptr};
    EXPECT_EQ(clientPublishOver(channel, record).failure, ClientBadHandshake);
    // Without a full challenge there is no key to encrypt under, so the command block must not go
    // out.
    EXPECT_TRUE(cut.sent.empty());
}

TEST(ClientPublish, NoServerNoConnection) {
    ProgramRecord record;
    record.clear();
    // A port of the loopback address nobody listens on: the listener is closed at once.
    TcpEndpoint probe;
    ASSERT_TRUE(openTcpSocket(probe));
    ASSERT_TRUE(socketBind(probe.socket, parseDottedAddress("127.0.0.1"), 0));
    uint16_t port = socketLocalPort(probe.socket);
    socketClose(probe.socket);
    PublishOutcome outcome = clientPublish(parseDottedAddress("127.0.0.1"), port, record);
    // The reply is -1 when none arrived, so a failure is not mistaken for reply 0.
    EXPECT_EQ(outcome.reply, -1);
    EXPECT_EQ(outcome.failure, ClientNoConnection);
    EXPECT_STREQ(clientFailureText(outcome.failure), "no connection");
}

}  // namespace
