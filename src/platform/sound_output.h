#pragma once
// Sound output: the looping ring of 28,224 bytes (160 ms of 16-bit stereo at 44,100 Hz) that
// the audio device plays, and the sound thread that keeps it filled just behind the device's
// play position with what the mixer makes. The device side is a SoundRing: the backend's audio
// callback takes bytes from it at the play position and so moves that position on.
//
// Shared state: the ring's bytes are written by the sound thread only in the part the device
// has already played ([write offset, play position)) and read by the device only from the play
// position on; the play position is atomic, advanced by the device alone, and the write count
// hands the written bytes over to the device. The staging buffer and the write offset belong
// to the sound thread. The mixer guards its own voices.

#include <atomic>
#include <cstdint>

#include "media/sound_mixer.h"

constexpr int32_t kSoundRingBytes = 28224;  // 7,056 frames of 4 bytes
constexpr int32_t kSoundRate = 44100;
constexpr int32_t kSoundChannels = 2;
constexpr uint32_t kSoundPassMilliseconds = 10;

// The looping device buffer and its play position.
struct SoundRing {
    uint8_t bytes[kSoundRingBytes] = {};
    std::atomic<int32_t> playPosition{0};
    // Advanced after every write with release ordering and read by the device before it
    // copies with acquire ordering, so the bytes it plays are those written before.
    std::atomic<uint32_t> writes{0};
    std::atomic<int32_t> failWrites{0};  // tests: the next n writes fail like a refused lock

    // Device side: copies n bytes from the play position on (wrapping) into out and moves the
    // play position past them.
    void consume(uint8_t* out, int32_t n);
    // Writer side: copies n bytes (at most the ring's size) to offset, going on at the start of
    // the ring when they pass its end. False (nothing written) when the write is refused.
    bool write(int32_t offset, const uint8_t* data, int32_t n);
    // Clears the ring to silence and puts the play position at 0 (before playback starts).
    void clear();
};

struct SoundOutput {
    SoundRing* ring = nullptr;
    std::atomic<SoundMixer*> mixer{nullptr};
    int32_t writeOffset = 0;
    int16_t staging[kSoundRingBytes / 2] = {};

    // One pass of the sound thread: mix what the device has played since the last pass and
    // write it behind the play position. Returns the number of bytes written.
    int32_t pass();
    // The thread's body: waits (polling every 10 ms) for the mixer, then a pass every 10 ms
    // until stop becomes true (never, for a null stop).
    void run(const std::atomic<bool>* stop);
};

// The amount a pass writes: the bytes from write offset w up to play position p, around the end
// of the ring when the play position has wrapped.
constexpr int32_t soundBytesToWrite(int32_t p, int32_t w) {
    return p < w ? p - w + kSoundRingBytes : p - w;
}
