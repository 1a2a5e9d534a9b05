// Voice choice, mixing arithmetic and the lock of the SoundMixer.

#include "media/sound_mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A clip over samples owned by the test.
struct Clip {
    std::vector<int16_t> data;
    Sound sound;
    Clip(std::vector<int16_t> samples, bool stereo) : data(std::move(samples)) {
        sound.samples = data.data();
        sound.size = static_cast<int32_t>(data.size() * 2);
        sound.stereo = stereo ? 1 : 0;
    }
};

struct MixerTest : ::testing::Test {
    SoundMixer mixer;
    void SetUp() override { mixer.init(nullptr); }
    std::vector<int16_t> mix(int32_t bytes) {
        std::vector<int16_t> out(static_cast<size_t>(bytes / 2), 12345);
        EXPECT_TRUE(mixer.mix(out.data(), bytes));
        return out;
    }
    const Sound* voiceSound(int i) { return mixer.voices[i].sound.load(); }
};

TEST_F(MixerTest, MonoClipAddsBothChannelsThenFreesItsVoice) {
    Clip clip(std::vector<int16_t>(500, 800), false);  // 1000 bytes
    mixer.play(&clip.sound, false);
    EXPECT_EQ(mixer.activeVoices(), 1);
    std::vector<int16_t> out = mix(4 * 600);
    for (size_t k = 0; k < out.size(); ++k) {
        ASSERT_EQ(out[k], k < 1000 ? 100 : 0) << k;
    }
    EXPECT_EQ(mixer.activeVoices(), 0);
}

// A clip whose byte count is not whole samples (as loaded from an odd data chunk) plays its
// whole samples, looping or not, and a one-shot frees its voice at the last one.
TEST_F(MixerTest, PartSampleAtTheEndIsNeverRead) {
    Clip clip({800, 800, 800, 800}, false);
    clip.sound.size = 7;
    mixer.play(&clip.sound, false);
    std::vector<int16_t> out = mix(4 * 5);
    EXPECT_EQ(out, (std::vector<int16_t>{100, 100, 100, 100, 100, 100, 0, 0, 0, 0}));
    EXPECT_EQ(mixer.activeVoices(), 0);

    Clip stereo({8, 16, 24, 32}, true);
    stereo.sound.size = 6;
    mixer.play(&stereo.sound, true);
    EXPECT_EQ(mix(4 * 3), (std::vector<int16_t>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(mixer.activeVoices(), 1);
}

TEST_F(MixerTest, StereoClipAcrossSeveralPasses) {
    Clip clip({8, 16, 24, 32, 40, 48}, true);
    mixer.play(&clip.sound, false);
    EXPECT_EQ(mix(8), (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(mixer.activeVoices(), 1);
    EXPECT_EQ(mix(8), (std::vector<int16_t>{5, 6, 0, 0}));
    EXPECT_EQ(mixer.activeVoices(), 0);
}

TEST_F(MixerTest, DivisionTruncatesTowardZero) {
    Clip clip({-7, -9, 7, -32768}, true);
    mixer.play(&clip.sound, false);
    EXPECT_EQ(mix(8), (std::vector<int16_t>{0, -1, 0, -4096}));
}

TEST_F(MixerTest, LoopingClipWrapsAndKeepsItsVoice) {
    Clip stereo({8, 16, 24, 32}, true);
    Clip mono({80, 160, 240}, false);
    mixer.play(&stereo.sound, true);
    mixer.play(&mono.sound, true);
    EXPECT_EQ(mix(20), (std::vector<int16_t>{11, 12, 23, 24, 31, 32, 13, 14, 21, 22}));
    for (int i = 0; i < 100; ++i) mix(28224);
    EXPECT_EQ(mixer.activeVoices(), 2);
}

TEST_F(MixerTest, EightLoopsBlockANinth) {
    Clip loop({8, 8}, true);
    Clip other({8, 8}, true);
    for (int i = 0; i < kMixerVoices; ++i) mixer.play(&loop.sound, true);
    mixer.play(&other.sound, false);
    mixer.play(&other.sound, true);
    for (int i = 0; i < kMixerVoices; ++i) EXPECT_EQ(voiceSound(i), &loop.sound) << i;
}

TEST_F(MixerTest, NinthTakesTheVoiceNearestItsEnd) {
    // Bytes left after one 8-byte pass, voice by voice; voice 1 loops and is never taken.
    std::vector<Clip> clips;
    const int lengths[kMixerVoices] = {40, 6, 30, 12, 12, 50, 20, 12};  // samples
    clips.reserve(kMixerVoices);
    for (int length : lengths) clips.emplace_back(std::vector<int16_t>(length, 8), true);
    for (int i = 0; i < kMixerVoices; ++i) mixer.play(&clips[i].sound, i == 1);
    mix(8);  // every clip advances 8 bytes: left 72, loop, 52, 16, 16, 92, 32, 16
    Clip ninth({8, 8}, true);
    mixer.play(&ninth.sound, false);
    EXPECT_EQ(voiceSound(3), &ninth.sound);  // lowest index of the three tied at 16
    EXPECT_EQ(mixer.voices[3].position, 0);
    EXPECT_EQ(voiceSound(4), &clips[4].sound);
    Clip tenth({8, 8}, true);
    mixer.play(&tenth.sound, false);  // now voice 3 has 4 bytes left
    EXPECT_EQ(voiceSound(3), &tenth.sound);
    EXPECT_EQ(voiceSound(1), &clips[1].sound);
}

TEST_F(MixerTest, EightFullScaleVoicesStayInside16Bits) {
    Clip high({32767, 32767}, true);
    Clip low({-32768, -32768}, true);
    for (int i = 0; i < kMixerVoices; ++i) mixer.play(&high.sound, true);
    EXPECT_EQ(mix(4), (std::vector<int16_t>{32760, 32760}));
    mixer.init(nullptr);
    for (int i = 0; i < kMixerVoices; ++i) mixer.play(&low.sound, true);
    EXPECT_EQ(mix(4), (std::vector<int16_t>{-32768, -32768}));
}

TEST_F(MixerTest, RefusesBadLengthsAndEmptyClips) {
    std::vector<int16_t> out(4, 77);
    for (int32_t n : {2, 6, -4}) EXPECT_FALSE(mixer.mix(out.data(), n)) << n;
    EXPECT_EQ(out, (std::vector<int16_t>{77, 77, 77, 77}));
    EXPECT_TRUE(mixer.mix(out.data(), 0));

    Clip empty({}, false);
    Sound oneByte = empty.sound;
    static int16_t sample = 8;
    oneByte.samples = &sample;
    oneByte.size = 1;
    mixer.play(nullptr, false);
    mixer.play(&empty.sound, true);
    mixer.play(&oneByte, true);
    EXPECT_EQ(mixer.activeVoices(), 0);
}

// One thread starts sounds while another mixes. Only play occupies voices, so a play made while
// fewer than eight are busy always finds a free voice and must be heard in full: the sum of
// everything mixed is then exactly the plays times the clip's contribution.
TEST(MixerThreads, PlayAndMixLoseNoVoiceState) {
    SoundMixer mixer;
    mixer.init(nullptr);
    Clip clip(std::vector<int16_t>(37, 8), false);  // each play adds 1 to 74 output samples
    const int plays = 20000;
    std::atomic<bool> playing{true};
    int started = 0;
    std::thread player([&] {
        while (started < plays) {
            if (mixer.activeVoices() < kMixerVoices) {
                mixer.play(&clip.sound, false);
                ++started;
            } else {
                std::this_thread::yield();
            }
        }
        playing = false;
    });
    int64_t total = 0;
    std::vector<int16_t> out(7056 * 2);
    int32_t step = 4;
    while (playing.load() || mixer.activeVoices() > 0) {
        step = step % 200 + 4;
        ASSERT_TRUE(mixer.mix(out.data(), step));
        for (int32_t k = 0; k < step / 2; ++k) {
            ASSERT_GE(out[k], 0);
            ASSERT_LE(out[k], kMixerVoices);
            total += out[k];
        }
    }
    player.join();
    EXPECT_EQ(total, int64_t{plays} * 74);
    EXPECT_EQ(mixer.lock.load(), 0u);
}

// Takeovers race with the mixer freeing the same voice: a voice that play has just given a
// looping sound must never be freed, reset or left with the old clip's loop flag. Eight looping
// plays among many short ones must therefore end with all eight voices looping.
TEST(MixerThreads, TakeoversKeepEveryLoop) {
    Clip shot(std::vector<int16_t>(24, 8), false);
    Clip loop(std::vector<int16_t>(64, 8), true);
    std::vector<int16_t> out(7056 * 2);
    for (int round = 0; round < 300; ++round) {
        SoundMixer mixer;
        mixer.init(nullptr);
        std::atomic<bool> done{false};
        std::thread player([&] {
            for (int i = 1; i <= 400; ++i) {
                bool looping = i % 50 == 0;
                mixer.play(looping ? &loop.sound : &shot.sound, looping);
            }
            done = true;
        });
        int32_t step = 4;
        while (!done.load()) {
            step = step % 256 + 4;
            ASSERT_TRUE(mixer.mix(out.data(), step));
            for (int32_t k = 0; k < step / 2; ++k) ASSERT_TRUE(out[k] >= 0 && out[k] <= 8);
        }
        player.join();
        ASSERT_TRUE(mixer.mix(out.data(), 512));
        for (const MixerVoice& voice : mixer.voices) {
            ASSERT_EQ(voice.sound.load(), &loop.sound) << "round " << round;
            ASSERT_EQ(voice.loop, 1u);
            ASSERT_TRUE(voice.position >= 0 && voice.position < loop.sound.size);
        }
        for (int32_t k = 0; k < 256; ++k) ASSERT_EQ(out[k], 8);
    }
}

}  // namespace
