// ortivex-cli wav: the game's sounds, built files that are accepted or refused, and usage.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "media/wav_fixture.h"

namespace {

struct CliResult {
    std::string out;
    int status;
};

CliResult runCli(const std::string& arguments) {
    std::string command = std::string(ORTIVEX_CLI) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    CliResult result{"", -1};
    if (pipe == nullptr) return result;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string writeFixture(const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = ::testing::TempDir() + "ortivex_wav_" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(WavCommand, PrintsChannelsAndSampleBytes) {
    WavFormat stereo;
    stereo.channels = 2;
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
        {writeFixture("two_chunks.wav", twoChunks), "ok 2 12\n", 0},
        {writeFixture("eight_bit.wav", makeWav(eightBit, {dataChunk({1, 2})})), "rejected\n", 1},
        {writeFixture("no_data.wav", makeWav(WavFormat{}, {WavChunk{"LIST", {1, 2}}})),
         "rejected\n", 1},
        {writeFixture("text.wav", {'h', 'e', 'l', 'l', 'o'}), "rejected\n", 1},
        {::testing::TempDir() + "missing.wav", "", 2},
    };
    for (const Case& c : cases) {
        CliResult r = runCli("wav " + c.file);
        EXPECT_EQ(r.out, c.out) << c.file;
        EXPECT_EQ(r.status, c.status) << c.file;
    }
}

TEST(WavCommand, Usage) {
    EXPECT_EQ(runCli("wav").status, 64);
    EXPECT_EQ(runCli("wav a.wav b.wav").status, 64);
    EXPECT_EQ(runCli("wav --loud assets/fire.wav").status, 64);
    CliResult help = runCli("wav --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("wav FILE"), std::string::npos);
}

}  // namespace
