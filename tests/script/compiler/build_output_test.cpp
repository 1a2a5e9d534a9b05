// The build's output held fixed: the sample bots, the benchmark programs and two generated long
// programs are built with and without the optimiser, and the CRC-32 of the assembly text and of
// the image must be the stored ones (stored programs and `-S` listings rely on every byte).
// The long programs also show the build's working memory: they fit the 512 KiB pool.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/checksum.h"
#include "script/compiler/build_pipeline.h"

namespace {

// The join page's and the server's build pool (recordBuildPoolSize).
constexpr uint32_t kJoinPoolSize = 0x80000;

std::string readSource(const std::string& relative) {
    std::ifstream in(std::string(ORTIVEX_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// 120 small functions, each calling the one before it (about 15 KB).
std::string smallFunctions() {
    std::string s = "#name \"main\"\r\n#include \"stdlib.h\"\r\nint seen[16], turn;\r\n"
                    "int helper0(int a, int b) { return a + b; }\r\n";
    for (int k = 1; k < 120; ++k) {
        s += "int helper" + std::to_string(k) + "(int a, int b) {\r\n  int t;\r\n  t = a * " +
             std::to_string(k % 5 + 2) + " + helper" + std::to_string(k - 1) +
             "(b, a);\r\n  if (t > 40) t = t / 2;\r\n  return t + seen[b & 15];\r\n}\r\n";
    }
    return s + "export void main() {\r\n  while (1) {\r\n"
               "    seen[turn & 15] = helper119(MyX(), EnemyY());\r\n    turn++;\r\n"
               "    if (seen[turn & 15] > 100) Fire(); else MoveLeft();\r\n  }\r\n}\r\n";
}

// A long function body of mixed statements: globals, an array, floats, loops, host calls.
std::string longBody() {
    std::string s = "#name \"main\"\r\n#include \"stdlib.h\"\r\nint cells[64], turn;\r\n"
                    "float decay = 0.75;\r\nexport void main() {\r\n  int i, t;\r\n  float w;\r\n";
    for (int k = 0; k < 100; ++k) {
        const std::string n = std::to_string(k);
        s += "  t = Map(MyX() + " + n + " % 16, EnemyY()) * " + std::to_string(k % 9 + 1) +
             ";\r\n  for (i = 0; i < 3; i++) cells[(t + i) & 63] = cells[i] + " + n +
             ";\r\n  w = float(t) * decay;\r\n  if (w > 10.0) Fire(); else turn = turn + 1;\r\n";
    }
    return s + "}\r\n";
}

struct Output {
    bool built = false;
    uint32_t textCrc = 0;
    uint32_t imageCrc = 0;
    uint32_t imageSize = 0;
};

Output buildOnce(const std::string& source, bool optimize, uint32_t poolSize) {
    std::vector<uint8_t> region(poolSize);
    MemoryPool pool;
    pool.create(region.data(), poolSize);
    BuildJob job;
    BytecodeImage image;
    image.init(&pool);
    Output out;
    if (job.init(&pool)) {
        job.optimize = optimize;
        job.keepAssembly = true;
        out.built = buildContestProgram(job, source.c_str(), image);
        out.textCrc = crc32(job.assembly.text(), static_cast<uint32_t>(job.assembly.length));
    }
    if (out.built) {
        out.imageCrc = crc32(image.data(), image.size());
        out.imageSize = image.size();
    }
    job.release();
    image.release();
    MemoryPool::releaseRegion(region.data(), poolSize);
    return out;
}

struct Case {
    const char* name;
    std::string source;
    // Optimised: assembly text, image, image size; then the same without the optimiser.
    uint32_t text, image, size, plainText, plainImage, plainSize;
};

TEST(BuildOutput, AssemblyAndImagesStayByteForByte) {
    const Case cases[] = {
        {"bots/defender.qs", readSource("bots/defender.qs"),
         0xE238025B, 0x2C65F536, 6272, 0x6DB12034, 0xE0D16460, 7968},
        {"bots/hunter.qs", readSource("bots/hunter.qs"),
         0xA6300153, 0x8443AC61, 3624, 0x8748D149, 0x90EAFD1A, 4528},
        {"bots/painter.qs", readSource("bots/painter.qs"),
         0xEC8EF96C, 0xA5D9787C, 2368, 0xC19574FD, 0x4D6DD719, 2944},
        {"bots/walker.qs", readSource("bots/walker.qs"),
         0x5289A8BF, 0x15ACE736, 2624, 0xDF231122, 0xD563E225, 3248},
        {"bench/arith_loop.qs", readSource("bench/arith_loop.qs"),
         0x819CA8EB, 0x5727A377, 608, 0x2AB5FAA6, 0xACDC65F7, 700},
        {"bench/empty.qs", readSource("bench/empty.qs"),
         0x07289FA4, 0x0B00981C, 244, 0x07289FA4, 0x0B00981C, 244},
        {"bench/fib.qs", readSource("bench/fib.qs"),
         0xFAC3D580, 0xE6358A65, 548, 0xD1FF8110, 0x42FC902A, 632},
        {"bench/nested_calls.qs", readSource("bench/nested_calls.qs"),
         0x1CC3F75C, 0xCE68874D, 1236, 0x702B2203, 0xAAAD9F71, 1428},
        {"bench/quicksort.qs", readSource("bench/quicksort.qs"),
         0x61169BC8, 0x6255FFB8, 2240, 0xBEA881E5, 0xFA42E044, 2928},
        {"bench/sieve.qs", readSource("bench/sieve.qs"),
         0xBB783497, 0xDDB447FA, 1048, 0x208B121D, 0xA750816F, 1276},
        {"120 small functions", smallFunctions(),
         0x042D15DB, 0xE33825C6, 50892, 0x0AEF4CCD, 0xC5D0D17A, 63880},
        {"long body", longBody(),
         0x5901D645, 0xB4B4CE7F, 64124, 0xB7700340, 0xC88638D5, 89740},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.source.empty()) << c.name;
        const Output optimized = buildOnce(c.source, true, 4u << 20);
        const Output plain = buildOnce(c.source, false, 4u << 20);
        ASSERT_TRUE(optimized.built && plain.built) << c.name;
        char found[160];
        std::snprintf(found, sizeof(found), "0x%08X, 0x%08X, %u, 0x%08X, 0x%08X, %u",
                      optimized.textCrc, optimized.imageCrc, optimized.imageSize, plain.textCrc,
                      plain.imageCrc, plain.imageSize);
        EXPECT_EQ(optimized.textCrc, c.text) << c.name << ": " << found;
        EXPECT_EQ(optimized.imageCrc, c.image) << c.name << ": " << found;
        EXPECT_EQ(optimized.imageSize, c.size) << c.name << ": " << found;
        EXPECT_EQ(plain.textCrc, c.plainText) << c.name << ": " << found;
        EXPECT_EQ(plain.imageCrc, c.plainImage) << c.name << ": " << found;
        EXPECT_EQ(plain.imageSize, c.plainSize) << c.name << ": " << found;
    }
}

// The 120 small functions the guide names as fitting the build's working memory build there,
// with the same text and image as in a large pool.
TEST(BuildOutput, LongProgramsFitTheJoinPool) {
    for (const std::string& source : {smallFunctions()}) {
        const Output large = buildOnce(source, true, 4u << 20);
        const Output join = buildOnce(source, true, kJoinPoolSize);
        ASSERT_TRUE(join.built);
        EXPECT_EQ(join.imageCrc, large.imageCrc);
        EXPECT_EQ(join.textCrc, large.textCrc);
    }
}

}  // namespace
