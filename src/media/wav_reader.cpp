// The WAV check, the data-chunk walk and the sample copy. Offsets are computed in 64 bits so that
// no chunk size written in the file can wrap them.

#include "media/wav_reader.h"

#include "runtime/byte_utils.h"

namespace {

constexpr int32_t kHeaderSize = 44;

uint16_t read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Walks the chunks after the fmt chunk and calls visit(first byte, byte count) for the part of
// each "data" chunk that lies inside the file.
template <class Visit>
void forEachDataChunk(const uint8_t* bytes, int32_t size, Visit visit) {
    int64_t offset = 20 + static_cast<int64_t>(read32(bytes + 16));
    while (offset + 8 < size) {
        const uint8_t* header = bytes + offset;
        int64_t claimed = read32(header + 4);
        if (memoryEqual(header, "data", 4)) {
            int64_t present = size - (offset + 8);
            visit(header + 8, static_cast<int32_t>(claimed < present ? claimed : present));
        }
        offset += 8 + claimed;
    }
}

}  // namespace

bool checkWav(const void* data, int32_t size) {
    if (data == nullptr || size < kHeaderSize) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!memoryEqual(bytes, "RIFF", 4) || !memoryEqual(bytes + 8, "WAVE", 4) ||
        !memoryEqual(bytes + 12, "fmt", 3)) {
        return false;
    }
    uint16_t channels = read16(bytes + 22);
    return read16(bytes + 20) == 1 && (channels == 1 || channels == 2) &&
           read32(bytes + 24) == 44100 && read16(bytes + 34) == 16;
}

int32_t wavDataSize(const void* data, int32_t size) {
    if (data == nullptr || size < kHeaderSize) return 0;
    int32_t total = 0;
    // The counted parts lie inside the file and do not overlap, so the total stays below size.
    forEachDataChunk(static_cast<const uint8_t*>(data), size,
                     [&total](const uint8_t*, int32_t count) { total += count; });
    return total;
}

bool Sound::load(MemoryPool* owner, const void* data, int32_t dataSize) {
    if (owner == nullptr || !checkWav(data, dataSize)) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    int32_t stereoFlag = read16(bytes + 22) == 2 ? 1 : 0;
    // Every data byte is kept; the mixer plays whole samples only and stops at the last one.
    int32_t total = wavDataSize(data, dataSize);
    if (total == 0) return false;
    uint8_t* block = static_cast<uint8_t*>(owner->allocate(static_cast<uint32_t>(total)));
    if (block == nullptr) return false;
    int32_t written = 0;
    forEachDataChunk(bytes, dataSize, [&](const uint8_t* first, int32_t count) {
        if (count > total - written) count = total - written;
        memoryMove(block + written, first, count);
        written += count;
    });
    pool = owner;
    samples = reinterpret_cast<int16_t*>(block);
    size = total;
    stereo = stereoFlag;
    return true;
}

void Sound::release() {
    if (pool != nullptr && samples != nullptr) pool->free(samples);
    pool = nullptr;
    samples = nullptr;
    size = 0;
    stereo = 0;
}
