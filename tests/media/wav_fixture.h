/*
 * Builds WAV byte images from a format record and a chunk list, so a test can state exactly what a
 * file holds. makeWav writes the fixed 36-byte head, then each chunk in list order, and fills in
 * the RIFF size last. A chunk's header may claim a size its bytes don't have, which is how damaged
 * files are made.
 */
#pragma once
// Builds small WAV files in memory for the media tests: a RIFF header, a 16-byte fmt chunk and
// any list of further chunks.

#include <cstdint>
#include <string>
#include <vector>

struct WavFormat {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 16;
};

struct WavChunk {
    std::string id;
    std::vector<uint8_t> bytes;
    int64_t claimedSize = -1;  // the size written in the header; -1 writes the real size
};

inline void putLe(std::vector<uint8_t>& out, uint64_t value, int count) {
    // Low byte first: 44100 (0xAC44) with count 2 gives 0x44, 0xAC. Bits above count bytes are
    // dropped.
    for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline std::vector<uint8_t> sampleBytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    for (int16_t s : samples) putLe(out, static_cast<uint16_t>(s), 2);
    return out;
}

inline WavChunk dataChunk(const std::vector<int16_t>& samples) {
    return WavChunk{"data", sampleBytes(samples)};
}

inline std::vector<uint8_t> makeWav(const WavFormat& format, const std::vector<WavChunk>& chunks) {
    std::vector<uint8_t> out;
    for (char c : std::string("RIFF")) out.push_back(static_cast<uint8_t>(c));
    putLe(out, 0, 4);  // patched below
    for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<uint8_t>(c));
    putLe(out, 16, 4);
    putLe(out, format.formatTag, 2);
    putLe(out, format.channels, 2);
    putLe(out, format.rate, 4);
    // Bytes per sample frame: 2 for 16-bit mono, 4 for stereo, giving a byte rate of 176400 at
    // 44100 Hz.
    uint32_t blockAlign = format.channels * format.bits / 8u;
    putLe(out, format.rate * blockAlign, 4);
    putLe(out, blockAlign, 2);
    putLe(out, format.bits, 2);
    for (const WavChunk& chunk : chunks) {
        for (char c : chunk.id) out.push_back(static_cast<uint8_t>(c));
        uint64_t size =
            chunk.claimedSize >= 0 ? static_cast<uint64_t>(chunk.claimedSize) : chunk.bytes.size();
        putLe(out, size, 4);
        out.insert(out.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
    // Counted from the bytes really written, so a false claimedSize doesn't alter it. A file of 50
    // bytes stores 42.
    uint32_t riffSize = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
    return out;
}

inline int32_t wavSize(const std::vector<uint8_t>& wav) {
    return static_cast<int32_t>(wav.size());
}
