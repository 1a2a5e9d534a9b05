#pragma once
// WAV reader: checks a RIFF/WAVE file of the one accepted kind (16-bit PCM at 44,100 Hz, mono or
// stereo) and copies its samples into a Sound. The resource library loads the game's sounds
// through it and the mixer plays them. Every input is treated as hostile: no byte is read before
// the length that holds it has been checked.

#include <cstdint>

#include "runtime/memory_pool.h"

// A loaded clip: 16-bit signed samples, interleaved left/right when stereo. The samples block
// belongs to pool. size is always a whole number of frames (a multiple of 2 mono, 4 stereo).
struct Sound {
    MemoryPool* pool = nullptr;
    int16_t* samples = nullptr;
    int32_t size = 0;    // bytes of samples
    int32_t stereo = 0;  // 0 mono, 1 stereo

    // Checks the WAV data and copies the contents of every "data" chunk, in file order, into a
    // new block of pool. False when the file is refused, holds no samples or the pool is full;
    // the record is then left as it was.
    bool load(MemoryPool* owner, const void* data, int32_t dataSize);
    // Gives the samples back to their pool and clears the record.
    void release();
};

// True when data is a WAV file of the accepted kind: "RIFF" .. "WAVE" "fmt", PCM format tag,
// one or two channels, 44,100 samples per second, 16 bits per sample.
bool checkWav(const void* data, int32_t size);

// Total bytes of the "data" chunks that follow the fmt chunk. A chunk that claims more bytes than
// the file holds counts only the bytes that are there.
int32_t wavDataSize(const void* data, int32_t size);
