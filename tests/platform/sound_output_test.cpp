// The sound thread's pass over a ring whose play position a test moves like a device would:
// silence when nothing plays, the wrap (tail first, then head), a refused write, mixed sound,
// and the thread itself against a consuming device.

#include "platform/sound_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace {

// A WAV file of n 16-bit stereo frames, every sample = value.
std::vector<uint8_t> wav(int32_t frames, int16_t value) {
    auto le32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    auto le16 = [](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    };
    uint32_t data = static_cast<uint32_t>(frames) * 4;
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F'};
    le32(v, 36 + data);
    for (char c : std::string("WAVEfmt ")) v.push_back(static_cast<uint8_t>(c));
    le32(v, 16);
    le16(v, 1);
    le16(v, 2);
    le32(v, 44100);
    le32(v, 44100 * 4);
    le16(v, 4);
    le16(v, 16);
    for (char c : std::string("data")) v.push_back(static_cast<uint8_t>(c));
    le32(v, data);
    for (int32_t i = 0; i < frames * 2; ++i) le16(v, static_cast<uint16_t>(value));
    return v;
}

class SoundOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ring = std::make_unique<SoundRing>();
        output = std::make_unique<SoundOutput>();
        output->ring = ring.get();
        region.assign(1 << 20, 0);
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        mixer = std::make_unique<SoundMixer>();
        mixer->init(&pool);
    }

    // Moves the play position to p, as if the device had played up to there.
    void playTo(int32_t p) { ring->playPosition.store(p); }

    std::unique_ptr<SoundRing> ring;
    std::unique_ptr<SoundOutput> output;
    std::vector<uint8_t> region;
    MemoryPool pool;
    std::unique_ptr<SoundMixer> mixer;
};

TEST(SoundBytes, AmountToWrite) {
    EXPECT_EQ(soundBytesToWrite(0, 0), 0);
    EXPECT_EQ(soundBytesToWrite(4000, 1000), 3000);
    EXPECT_EQ(soundBytesToWrite(1000, 4000), 1000 - 4000 + 28224);
    EXPECT_EQ(soundBytesToWrite(28220, 0), 28220);
}

TEST_F(SoundOutputTest, NothingPlayingRefillsWithSilence) {
    std::memset(ring->bytes, 0x55, sizeof ring->bytes);
    output->mixer.store(mixer.get());
    playTo(8000);
    EXPECT_EQ(output->pass(), 8000);
    EXPECT_EQ(output->writeOffset, 8000);
    for (int32_t i = 0; i < 8000; ++i) ASSERT_EQ(ring->bytes[i], 0) << i;
    EXPECT_EQ(ring->bytes[8000], 0x55);  // not yet played: untouched
}

TEST_F(SoundOutputTest, AWrappedPlayCursorWritesTheTailThenTheHead) {
    output->mixer.store(mixer.get());
    playTo(28000);
    ASSERT_EQ(output->pass(), 28000);
    // Mark the staging buffer the next pass would write, by making a sound play.
    std::vector<uint8_t> file = wav(10000, 1000);
    Sound sound;
    ASSERT_TRUE(sound.load(&pool, file.data(), static_cast<int32_t>(file.size())));
    mixer->play(&sound, false);
    std::memset(ring->bytes, 0x55, sizeof ring->bytes);
    playTo(400);  // wrapped: 224 bytes of tail, then 400 of head
    EXPECT_EQ(output->pass(), 224 + 400);
    EXPECT_EQ(output->writeOffset, 400);
    int16_t expected = 1000 / 8;  // the mixer's divisor
    auto sample = [&](int32_t offset) {
        int16_t v;
        std::memcpy(&v, ring->bytes + offset, 2);
        return v;
    };
    EXPECT_EQ(sample(28000), expected);
    EXPECT_EQ(sample(28222), expected);
    EXPECT_EQ(sample(0), expected);
    EXPECT_EQ(sample(398), expected);
    EXPECT_EQ(ring->bytes[400], 0x55);
    EXPECT_EQ(ring->bytes[27999], 0x55);
    // The head holds the staging bytes that follow the tail's: mixing advanced the voice by
    // exactly 624 bytes.
    EXPECT_EQ(mixer->voices[0].position, 624);
}

TEST_F(SoundOutputTest, ARefusedWriteKeepsTheWriteOffset) {
    output->mixer.store(mixer.get());
    playTo(4000);
    ring->failWrites.store(1);
    EXPECT_EQ(output->pass(), 0);
    EXPECT_EQ(output->writeOffset, 0);
    playTo(6000);
    EXPECT_EQ(output->pass(), 6000);  // the next pass catches up
    EXPECT_EQ(output->writeOffset, 6000);
}

TEST_F(SoundOutputTest, DeviceConsumesAroundTheEnd) {
    for (int32_t i = 0; i < kSoundRingBytes; ++i) ring->bytes[i] = static_cast<uint8_t>(i % 251);
    playTo(28000);
    std::vector<uint8_t> out(500);
    ring->consume(out.data(), 500);
    EXPECT_EQ(ring->playPosition.load(), 276);
    EXPECT_EQ(out[0], 28000 % 251);
    EXPECT_EQ(out[223], 28223 % 251);
    EXPECT_EQ(out[224], 0);
    EXPECT_EQ(out[499], 275 % 251);
}

// The thread against a device consuming in 2048-byte steps: a playing sound reaches the device
// about one ring length after it was mixed, and nothing else but its samples and silence does.
TEST_F(SoundOutputTest, ThreadFeedsAConsumingDevice) {
    std::vector<uint8_t> file = wav(44100, 800);
    Sound sound;
    ASSERT_TRUE(sound.load(&pool, file.data(), static_cast<int32_t>(file.size())));
    std::atomic<bool> stop{false};
    std::thread thread([&] { output->run(&stop); });
    sleepMilliseconds(30);  // the thread waits for a mixer
    EXPECT_EQ(output->writeOffset, 0);
    output->mixer.store(mixer.get());
    mixer->play(&sound, false);
    bool heard = false;
    std::vector<uint8_t> chunk(2048);
    for (int i = 0; i < 200 && !heard; ++i) {
        sleepMilliseconds(12);
        ring->consume(chunk.data(), 2048);
        for (size_t j = 0; j + 1 < chunk.size(); j += 2) {
            int16_t v;
            std::memcpy(&v, chunk.data() + j, 2);
            ASSERT_TRUE(v == 0 || v == 100) << v;
            if (v == 100) heard = true;
        }
    }
    stop.store(true);
    thread.join();
    EXPECT_TRUE(heard);
}

}  // namespace
