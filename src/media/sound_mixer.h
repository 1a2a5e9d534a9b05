#pragma once
// SoundMixer: plays up to eight Sounds at once by adding their samples, each divided by the
// divisor, into the 16-bit stereo staging buffer that the sound thread streams to the device.
// The application owns one, made from a zero-filled pool block and set up with init(); the
// frame thread starts sounds (play), the sound thread mixes into its own staging buffer.
//
// Shared state: the voices are shared by the frame thread and the sound thread and are read or
// changed only while lock is held. lock is a spin lock taken by an atomic test-and-set. A voice's
// sound pointer is also atomic so that activeVoices() may read it without the lock; a stale
// answer only delays silence by one pass of the sound thread.

#include <atomic>
#include <cstdint>

#include "media/wav_reader.h"
#include "runtime/memory_pool.h"

constexpr int32_t kMixerVoices = 8;

struct MixerVoice {
    int32_t position = 0;  // byte offset into the sound
    uint32_t loop = 0;
    std::atomic<const Sound*> sound{nullptr};  // null when the voice is free
};

struct SoundMixer {
    MemoryPool* pool = nullptr;
    // With eight voices and a divisor of 8 the sum of the voices never leaves the 16-bit range,
    // so mixing needs no clipping.
    int32_t divisor = 8;
    std::atomic<uint32_t> lock{0};
    MixerVoice voices[kMixerVoices];

    // Sets up a zeroed mixer: divisor 8, lock free, every voice free.
    void init(MemoryPool* owner);
    // Starts sound on the first free voice, else on the non-looping voice with the fewest bytes
    // left (lowest index on a tie); does nothing when every voice loops or the sound is empty.
    void play(const Sound* sound, bool loopFlag);
    // Fills the first n bytes of staging (16-bit stereo frames) with the sum of the voices and
    // advances them; a finished non-looping voice becomes free. False, with nothing written,
    // when n is negative or not a multiple of 4.
    bool mix(int16_t* staging, int32_t n);
    // Number of voices holding a sound; read without the lock.
    int32_t activeVoices() const;
};
