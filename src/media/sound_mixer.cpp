// Voice choice and mixing. The lock is held only for the voice choice of play and for the voice
// walk of mix; nothing in either allocates or waits.

#include "media/sound_mixer.h"

#include <thread>

#include "runtime/byte_utils.h"

namespace {

// Test-and-set spin lock: the exchange both tests and takes the flag in one atomic step.
void takeLock(std::atomic<uint32_t>& lock) {
    while (lock.exchange(1, std::memory_order_acquire) != 0) {
        while (lock.load(std::memory_order_relaxed) != 0) std::this_thread::yield();
    }
}

void dropLock(std::atomic<uint32_t>& lock) {
    lock.store(0, std::memory_order_release);
}

// The playable end of a clip: whole samples only, so that a voice steps exactly onto it.
int32_t clipEnd(const Sound* sound) {
    return sound->size & ~1;
}

// Adds one voice to the first n bytes of staging. The budget counts output bytes: a stereo
// clip gives one output sample per input sample, a mono clip two.
void mixVoice(MixerVoice& voice, const Sound* sound, int32_t divisor, int16_t* staging, int32_t n) {
    const int16_t* samples = sound->samples;
    int32_t end = clipEnd(sound);
    int32_t position = voice.position;
    if (position < 0 || position >= end) position = voice.loop ? 0 : end;
    int64_t left = end - position;
    int64_t remaining = sound->stereo ? left : 2 * left;
    int64_t budget = voice.loop || remaining > n ? n : remaining;
    if (sound->stereo) {
        for (int64_t k = 0; k < budget / 2; ++k) {
            staging[k] = static_cast<int16_t>(staging[k] + samples[position / 2] / divisor);
            position += 2;
            if (position >= end) {
                if (!voice.loop) break;
                position = 0;
            }
        }
    } else {
        for (int64_t f = 0; f < budget / 4; ++f) {
            int32_t value = samples[position / 2] / divisor;
            staging[2 * f] = static_cast<int16_t>(staging[2 * f] + value);
            staging[2 * f + 1] = static_cast<int16_t>(staging[2 * f + 1] + value);
            position += 2;
            if (position >= end) {
                if (!voice.loop) break;
                position = 0;
            }
        }
    }
    voice.position = position;
    if (!voice.loop && position >= end) voice.sound.store(nullptr, std::memory_order_relaxed);
}

}  // namespace

void SoundMixer::init(MemoryPool* owner) {
    pool = owner;
    divisor = 8;
    lock.store(0, std::memory_order_relaxed);
    for (MixerVoice& voice : voices) {
        voice.position = 0;
        voice.loop = 0;
        voice.sound.store(nullptr, std::memory_order_relaxed);
    }
}

void SoundMixer::play(const Sound* sound, bool loopFlag) {
    // A clip without a whole sample would never reach its end and would hold its voice forever.
    if (sound == nullptr || sound->samples == nullptr || clipEnd(sound) <= 0) return;
    takeLock(lock);
    MixerVoice* chosen = nullptr;
    for (MixerVoice& voice : voices) {
        if (voice.sound.load(std::memory_order_relaxed) == nullptr) {
            chosen = &voice;
            break;
        }
    }
    if (chosen == nullptr) {
        int64_t fewest = 0;
        for (MixerVoice& voice : voices) {
            if (voice.loop) continue;
            const Sound* playing = voice.sound.load(std::memory_order_relaxed);
            int64_t left = static_cast<int64_t>(playing->size) - voice.position;
            if (chosen == nullptr || left < fewest) {
                chosen = &voice;
                fewest = left;
            }
        }
    }
    if (chosen != nullptr) {
        chosen->position = 0;
        chosen->loop = loopFlag ? 1 : 0;
        chosen->sound.store(sound, std::memory_order_relaxed);
    }
    dropLock(lock);
}

bool SoundMixer::mix(int16_t* staging, int32_t n) {
    if (staging == nullptr || n < 0 || n % 4 != 0) return false;
    takeLock(lock);
    fillBytes(staging, 0, n);
    int32_t d = divisor != 0 ? divisor : 1;
    for (MixerVoice& voice : voices) {
        const Sound* sound = voice.sound.load(std::memory_order_relaxed);
        if (sound != nullptr) mixVoice(voice, sound, d, staging, n);
    }
    dropLock(lock);
    return true;
}

int32_t SoundMixer::activeVoices() const {
    int32_t count = 0;
    for (const MixerVoice& voice : voices) {
        if (voice.sound.load(std::memory_order_relaxed) != nullptr) ++count;
    }
    return count;
}
