// The WAV check, the data-chunk walk and loading, on files built by the tests.

#include "media/wav_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <algorithm>
#include <vector>

#include "wav_fixture.h"

namespace {

// A pool over memory the test owns. region is declared before pool, so it is destroyed after it.
struct TestPool {
    std::vector<uint8_t> region;
    MemoryPool pool;
    explicit TestPool(uint32_t size) : region(size) { pool.create(region.data(), size); }
};

std::vector<uint8_t> monoWav(const std::vector<int16_t>& samples) {
    return makeWav(WavFormat{}, {dataChunk(samples)});
}

// One way to damage a good file. spoil edits the bytes in place, and the name identifies the case
// when an expectation fails.
struct RefusedCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
};

TEST(WavReader, RefusesEveryOtherKind) {
    // The offsets follow makeWav's layout: the format tag at 20, channels at 22, rate at 24, bits
    // at 34, and the first chunk header at 36 to 43. The head and one chunk header take 44 bytes,
    // so 43 is one too few.
    const RefusedCase cases[] = {
        {"43 bytes", [](std::vector<uint8_t>& w) { w.resize(43); }},
        {"not RIFF", [](std::vector<uint8_t>& w) { w[3] = 'X'; }},
        {"not WAVE", [](std::vector<uint8_t>& w) { w[11] = 'X'; }},
        {"no fmt", [](std::vector<uint8_t>& w) { w[14] = 'x'; }},
        {"float format", [](std::vector<uint8_t>& w) { w[20] = 3; }},
        {"extensible format",
         [](std::vector<uint8_t>& w) {
             // The tag 0xFFFE, low byte first.
             w[20] = 0xFE;
             w[21] = 0xFF;
         }},
        {"no channels", [](std::vector<uint8_t>& w) { w[22] = 0; }},
        {"three channels", [](std::vector<uint8_t>& w) { w[22] = 3; }},
        {"22050 Hz",
         [](std::vector<uint8_t>& w) {
             // 22050 is 0x5622. The two upper bytes of the rate are already zero for 44100, so two
             // writes are enough.
             w[24] = 0x22;
             w[25] = 0x56;
         }},
        {"48000 Hz",
         [](std::vector<uint8_t>& w) {
             // 48000 is 0xBB80.
             w[24] = 0x80;
             w[25] = 0xBB;
         }},
        {"8-bit", [](std::vector<uint8_t>& w) { w[34] = 8; }},
        {"24-bit", [](std::vector<uint8_t>& w) { w[34] = 24; }},
    };
    for (const RefusedCase& c : cases) {
        std::vector<uint8_t> wav = monoWav({100, 200, 300, 400});
        // The undamaged file must pass first; otherwise the refusal below could have a cause other
        // than the one edit.
        ASSERT_TRUE(checkWav(wav.data(), wavSize(wav)));
        c.spoil(wav);
        EXPECT_FALSE(checkWav(wav.data(), wavSize(wav))) << c.name;
        TestPool p(4096);
        Sound sound;
        // load must refuse what checkWav refuses, and do so without leaving a sample pointer or a
        // live pool block behind.
        EXPECT_FALSE(sound.load(&p.pool, wav.data(), wavSize(wav))) << c.name;
        EXPECT_EQ(sound.samples, nullptr) << c.name;
        EXPECT_EQ(p.pool.liveCount, 0u) << c.name;
    }
    // The claimed size is long enough for a header, so the null pointer itself has to be the
    // reason for refusal.
    EXPECT_FALSE(checkWav(nullptr, 100));
}

TEST(WavReader, LoadsMonoAndStereo) {
    TestPool p(4096);
    Sound mono;
    std::vector<uint8_t> wav = monoWav({1, -2, 3});
    ASSERT_TRUE(mono.load(&p.pool, wav.data(), wavSize(wav)));
    EXPECT_EQ(mono.stereo, 0);
    // size counts bytes, not samples: three 16-bit samples make 6.
    EXPECT_EQ(mono.size, 6);
    EXPECT_EQ(mono.pool, &p.pool);
    EXPECT_EQ(std::vector<int16_t>(mono.samples, mono.samples + 3),
              (std::vector<int16_t>{1, -2, 3}));

    WavFormat stereoFormat;
    stereoFormat.channels = 2;
    std::vector<uint8_t> stereoWav = makeWav(stereoFormat, {dataChunk({5, 6, 7, 8})});
    Sound stereo;
    ASSERT_TRUE(stereo.load(&p.pool, stereoWav.data(), wavSize(stereoWav)));
    EXPECT_EQ(stereo.stereo, 1);
    EXPECT_EQ(stereo.size, 8);

    // Both sounds took their blocks from the same pool, so a live count of zero at the end shows
    // that each release gave its block back.
    stereo.release();
    mono.release();
    EXPECT_EQ(mono.samples, nullptr);
    EXPECT_EQ(mono.size, 0);
    EXPECT_EQ(p.pool.liveCount, 0u);
}

TEST(WavReader, JoinsEveryDataChunkInFileOrder) {
    std::vector<uint8_t> wav = makeWav(
        WavFormat{}, {dataChunk({1, 2}), WavChunk{"LIST", {9, 9, 9, 9}}, dataChunk({3, 4, 5})});
    // Two samples and three samples are 4 + 6 bytes; the LIST chunk between them adds nothing.
    EXPECT_EQ(wavDataSize(wav.data(), wavSize(wav)), 10);
    TestPool p(4096);
    Sound sound;
    ASSERT_TRUE(sound.load(&p.pool, wav.data(), wavSize(wav)));
    EXPECT_EQ(std::vector<int16_t>(sound.samples, sound.samples + 5),
              (std::vector<int16_t>{1, 2, 3, 4, 5}));
}

TEST(WavReader, HostileChunkSizes) {
    // A truncated file whose data chunk claims more than is left keeps what is there.
    std::vector<uint8_t> truncated =
        makeWav(WavFormat{}, {WavChunk{"data", sampleBytes({7, 8, 9}), 1000}});
    // The file is 50 bytes long and the samples start at 44, so 6 of the claimed 1000 bytes are
    // there.
    EXPECT_EQ(wavDataSize(truncated.data(), wavSize(truncated)), 6);

    // Sizes near 2^32 must not wrap the walk back into the file.
    std::vector<uint8_t> huge =
        makeWav(WavFormat{}, {WavChunk{"junk", {1, 2, 3, 4}, 0xFFFFFFFF}, dataChunk({1, 2})});
    // The junk bytes start at offset 44. In 32-bit arithmetic 44 + 0xFFFFFFFF is 43, back inside
    // the file; the walk has to end instead and not reach the real data chunk.
    EXPECT_EQ(wavDataSize(huge.data(), wavSize(huge)), 0);
    std::vector<uint8_t> hugeFmt = monoWav({1, 2});
    // The same trial on the size of the fmt chunk, whose body starts at 20: a wrapped sum would
    // land on 19.
    hugeFmt[16] = hugeFmt[17] = hugeFmt[18] = hugeFmt[19] = 0xFF;
    EXPECT_EQ(wavDataSize(hugeFmt.data(), wavSize(hugeFmt)), 0);
    TestPool p(4096);
    Sound sound;
    EXPECT_FALSE(sound.load(&p.pool, hugeFmt.data(), wavSize(hugeFmt)));

    // A chunk header that ends exactly at the end of the file is not read.
    std::vector<uint8_t> emptyTail = makeWav(WavFormat{}, {WavChunk{"data", {}}});
    // This file is exactly 44 bytes, the shortest makeWav gives with one chunk. It holds no sample
    // data, so load fails too.
    EXPECT_EQ(wavDataSize(emptyTail.data(), wavSize(emptyTail)), 0);
    EXPECT_FALSE(sound.load(&p.pool, emptyTail.data(), wavSize(emptyTail)));
    EXPECT_EQ(p.pool.liveCount, 0u);
}

// Data that ends partway through a sample or a stereo frame is neither cut nor rounded. Five mono
// bytes are two and a half samples, and six stereo bytes are one and a half frames; size still
// reports 5 and 6.
TEST(WavReader, KeepsEveryDataByte) {
    struct Case {
        uint16_t channels;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {1, {1, 0, 2, 0, 3}}, {2, {1, 0, 2, 0, 3, 0}}, {2, {1, 0, 2, 0}}, {1, {1}}, {2, {1, 0, 2}},
    };
    for (const Case& c : cases) {
        WavFormat format;
        format.channels = c.channels;
        std::vector<uint8_t> wav = makeWav(format, {WavChunk{"data", c.bytes}});
        TestPool p(4096);
        Sound sound;
        ASSERT_TRUE(sound.load(&p.pool, wav.data(), wavSize(wav)));
        EXPECT_EQ(sound.size, static_cast<int32_t>(c.bytes.size()));
        // Compared as bytes, since an odd count leaves half an int16_t at the end.
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(),
                               reinterpret_cast<const uint8_t*>(sound.samples)));
    }
}

TEST(WavReader, FullPoolLeavesTheRecordAlone) {
    // 400 samples need 800 bytes, more than the whole 512-byte pool, so the allocation fails
    // although the file is good. The record must then keep its initial null pointers.
    std::vector<uint8_t> wav = monoWav(std::vector<int16_t>(400, 1));
    TestPool p(512);
    Sound sound;
    EXPECT_FALSE(sound.load(&p.pool, wav.data(), wavSize(wav)));
    EXPECT_EQ(sound.samples, nullptr);
    EXPECT_EQ(sound.pool, nullptr);
}

// The paths are relative, so this test passes only when run from the directory that contains
// assets.
TEST(WavReader, LoadsTheGameSounds) {
    for (const char* path : {"assets/fire.wav", "assets/explosion.wav"}) {
        FILE* f = std::fopen(path, "rb");
        ASSERT_NE(f, nullptr) << path;
        std::vector<uint8_t> data;
        // An int, not a char, so that a 0xFF byte in the file stays distinct from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF) data.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
        // The spare 1024 bytes let the pool hold more than the sample data alone.
        TestPool p(static_cast<uint32_t>(data.size()) + 1024);
        Sound sound;
        ASSERT_TRUE(sound.load(&p.pool, data.data(), wavSize(data))) << path;
        EXPECT_GT(sound.size, 8000) << path;
    }
}

}  // namespace
