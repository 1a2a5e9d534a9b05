// The sound thread's pass and the device side of the ring.

#include "platform/sound_output.h"

#include <cstring>

#include "platform/clock.h"

// Carries mixed sound to the device through a ring of bytes. The sound thread's pass reads the
// play position, mixes what is due into the staging buffer and writes it at its own write offset.
// The device side copies bytes out from the play position and moves it on, which tells the next
// pass how much to write.
void SoundRing::consume(uint8_t* out, int32_t n) {
    // The value is not needed; the acquire pairs with the release in write, making the bytes of
    // counted writes visible.
    writes.load(std::memory_order_acquire);
    int32_t p = playPosition.load(std::memory_order_relaxed);
    while (n > 0) {
        int32_t part = n < kSoundRingBytes - p ? n : kSoundRingBytes - p;
        std::memcpy(out, bytes + p, static_cast<size_t>(part));
        out += part;
        n -= part;
        p += part;
        if (p == kSoundRingBytes) p = 0;
    }
    playPosition.store(p, std::memory_order_release);
}

bool SoundRing::write(int32_t offset, const uint8_t* data, int32_t n) {
    int32_t fails = failWrites.load(std::memory_order_relaxed);
    if (fails > 0) {
        failWrites.store(fails - 1, std::memory_order_relaxed);
        return false;
    }
    if (offset < 0 || offset >= kSoundRingBytes || n < 0 || n > kSoundRingBytes) return false;
    // The tail of the ring first, then, when the write wraps, its head from the matching place
    // of the data.
    int32_t first = n < kSoundRingBytes - offset ? n : kSoundRingBytes - offset;
    std::memcpy(bytes + offset, data, static_cast<size_t>(first));
    if (n > first) std::memcpy(bytes, data + first, static_cast<size_t>(n - first));
    writes.fetch_add(1, std::memory_order_release);
    return true;
}

void SoundRing::clear() {
    std::memset(bytes, 0, sizeof bytes);
    playPosition.store(0, std::memory_order_release);
}

int32_t SoundOutput::pass() {
    SoundMixer* m = mixer.load(std::memory_order_acquire);
    int32_t p = ring->playPosition.load(std::memory_order_acquire);
    int32_t w = writeOffset;
    int32_t length = soundBytesToWrite(p, w);
    if (m != nullptr && m->activeVoices() > 0) {
        m->mix(staging, length < kSoundRingBytes ? length : kSoundRingBytes);
    } else {
        // Silence is still written, as the device would otherwise replay old bytes when the ring
        // comes round.
        std::memset(staging, 0, sizeof staging);
    }
    // A refused write leaves the write offset where it was; the next pass writes more.
    if (!ring->write(w, reinterpret_cast<const uint8_t*>(staging), length)) return 0;
    w += length;
    // One subtraction is enough, since write accepts no more than one ring length.
    if (w >= kSoundRingBytes) w -= kSoundRingBytes;
    writeOffset = w;
    return length;
}

void SoundOutput::run(const std::atomic<bool>* stop) {
    auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_acquire); };
    // No pass runs before a mixer is set. With a null stop flag neither loop can be stopped.
    while (mixer.load(std::memory_order_acquire) == nullptr) {
        if (stopped()) return;
        sleepMilliseconds(kSoundPassMilliseconds);
    }
    while (!stopped()) {
        pass();
        sleepMilliseconds(kSoundPassMilliseconds);
    }
}
