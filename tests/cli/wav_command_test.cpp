// ortivex-cli wav: the game's sounds, built files that are accepted or refused, and usage.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "media/wav_fixture.h"

namespace {

using namespace clitest;
using WavCommand = CliTest;

// Status 0 means accepted, 1 refused with the word on standard output, and 2 a missing file, for
// which nothing is printed there.
TEST_F(WavCommand, PrintsChannelsAndSampleBytes) {
    WavFormat stereo;
    stereo.channels = 2;
    // The six values in the two data chunks must come out as 12 bytes, two for each, so the count
    // has to go on past the LIST chunk and add the second data chunk to the first.
    std::vector<uint8_t> twoChunks =
        makeWav(stereo, {dataChunk({1, 2, 3, 4}), WavChunk{"LIST", {0, 0}}, dataChunk({5, 6})});
    WavFormat eightBit;
    eightBit.bits = 8;
    struct Case {
        std::string file;
        std::string out;
        int status;
    } cases[] = {
        {"assets/fire.wav", "ok 1 17640\n", 0},
        {"assets/explosion.wav", "ok 2 176400\n", 0},
        {write("two_chunks.wav", twoChunks), "ok 2 12\n", 0},
        {write("eight_bit.wav", makeWav(eightBit, {dataChunk({1, 2})})), "rejected\n", 1},
        {write("no_data.wav", makeWav(WavFormat{}, {WavChunk{"LIST", {1, 2}}})), "rejected\n", 1},
        {write("text.wav", {'h', 'e', 'l', 'l', 'o'}), "rejected\n", 1},
        {path("missing.wav"), "", 2},
    };
    for (const Case& c : cases) {
        CliResult r = runCli({"wav", c.file});
        EXPECT_EQ(r.out, c.out) << c.file;
        EXPECT_EQ(r.status, c.status) << c.file;
    }
}

// A missing or extra file gives 64, and so does an unknown option even when the file after it is a
// good one.
TEST_F(WavCommand, Usage) {
    EXPECT_EQ(runCli({"wav"}).status, 64);
    EXPECT_EQ(runCli({"wav", "a.wav", "b.wav"}).status, 64);
    EXPECT_EQ(runCli({"wav", "--loud", "assets/fire.wav"}).status, 64);
    CliResult help = runCli({"wav", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("wav FILE"), std::string::npos);
}

}  // namespace
