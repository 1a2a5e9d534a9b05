// Fuzz target for the WAV reader: any bytes go through the check, the data-chunk walk and the
// load, and an accepted sound is then played and mixed to its end, looping and not.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/sound_mixer.h"
#include "media/wav_reader.h"
#include "runtime/memory_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    int32_t n = static_cast<int32_t>(size);
    // Copy into an exact-size buffer so that the sanitizer sees any read past the end.
    std::vector<uint8_t> input(data, data + size);
    const uint8_t* bytes = input.empty() ? nullptr : input.data();
    bool accepted = checkWav(bytes, n);
    int32_t total = wavDataSize(bytes, n);
    if (total < 0 || total > n) __builtin_trap();

    std::vector<uint8_t> region(size + 4096);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    Sound sound;
    if (!sound.load(&pool, bytes, n)) return 0;
    if (!accepted || sound.size <= 0 || sound.size > total) __builtin_trap();
    if (sound.size % (sound.stereo ? 4 : 2) != 0) __builtin_trap();

    SoundMixer mixer;
    mixer.init(&pool);
    mixer.play(&sound, true);
    mixer.play(&sound, false);
    std::vector<int16_t> staging(7056 * 2);
    int32_t rounds = 0;
    while (mixer.activeVoices() > 1 && rounds++ < 1000) mixer.mix(staging.data(), 28224);
    if (mixer.activeVoices() != 1) __builtin_trap();
    sound.release();
    if (pool.liveCount != 0) __builtin_trap();
    return 0;
}
