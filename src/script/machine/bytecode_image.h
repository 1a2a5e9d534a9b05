#pragma once
// BytecodeImage: the flat little-endian artefact the toolchain makes from a program, the only
// form the game keeps, sends to the server and loads into a virtual machine. The assembler
// writes it (ImageHeader::layOut, write, sealImage); the machine's loader checks it with
// ImageView::open before it copies anything out of it.
//
// Layout (every integer a little-endian u32):
//
//   offset  field                      writer's value
//   0       magic                      the four bytes "QASM"
//   4       checksum                   CRC-32 of bytes 8 ... end of image
//   8       stack cells per thread     .STACK
//   12      global cells               .GLOBAL
//   16      thread count               .THREAD, default 1
//   20      code offset                memory table offset + memory table size
//   24      export table offset        84
//   28      export count
//   32      host table offset          84 + 52 x export count
//   36      memory table offset        string table offset + string table size
//   40      memory table size          bytes
//   44      host count
//   48      string table offset        host table offset + 64 x host count
//   52      string table size          bytes
//   56      code size                  bytes
//   60      reserved                   24 zero bytes
//
// Sections follow the header in this order without gaps:
//   exports  52 bytes each: name (upper case, at most 47 bytes) zero-padded to 48, address u32
//   hosts    64 bytes each: name with its '$' (at most 47 bytes) zero-padded to 48, 16 zeros
//   strings  the distinct string constants, each zero-terminated; an operand holds the offset
//   memory   entries of a u32 byte count and that many bytes; an operand holds the offset of
//            the entry's count field
//   code     the instructions back to back (encoding in script/opcodes.h)
//
// What the loader guarantees after ImageView::open succeeds (the machine may rely on it):
//   - the image is at least 84 bytes, starts with the magic, and its checksum matches;
//   - the thread count is at least 1;
//   - every table and the code lie inside the image (computed without overflow);
//   - every export and host name field holds a terminator within its 48 bytes;
//   - the string table is empty or ends with a zero byte, so a string operand whose offset is
//     inside the table names a terminated string (imageStringAt checks the offset);
//   - the memory table is a chain of entries that exactly fills it (imageMemoryAt checks an
//     operand's offset);
//   - memoryCells = global cells + thread count x stack cells fits in a signed 32-bit integer,
//     because stack and base pointers are signed 32-bit cell indices.
// The code itself is not checked: a bad opcode or address is the machine's runtime error.
//
// Pool check agreed with the machine's loader: after open succeeds and BEFORE it allocates
// anything, the loader asks poolCanGive(pool, memoryCells x its cell size) (and the same for
// each further block it needs) and fails when the answer is no. An image that asks for more
// cells than the pool holds therefore fails to load without touching the pool or calling its
// out-of-memory callback. If an allocation still fails later (fragmentation), the loader gives
// back everything it allocated so far, so a failed load always leaves nothing behind.

#include <cstdint>

#include "runtime/byte_buffer.h"
#include "runtime/memory_pool.h"

constexpr uint32_t imageHeaderSize = 84;
constexpr uint32_t imageExportEntrySize = 52;
constexpr uint32_t imageHostEntrySize = 64;
constexpr uint32_t imageNameFieldSize = 48;
constexpr uint32_t imageNameMaxLength = 47;
constexpr uint32_t imageChecksumStart = 8;

inline uint32_t readImageU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void writeImageU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The header's fields as numbers.
struct ImageHeader {
    uint32_t checksum = 0;
    uint32_t stackCells = 0;
    uint32_t globalCells = 0;
    uint32_t threadCount = 1;
    uint32_t codeOffset = 0;
    uint32_t exportOffset = imageHeaderSize;
    uint32_t exportCount = 0;
    uint32_t hostOffset = 0;
    uint32_t memoryOffset = 0;
    uint32_t memorySize = 0;
    uint32_t hostCount = 0;
    uint32_t stringOffset = 0;
    uint32_t stringSize = 0;
    uint32_t codeSize = 0;

    // Writer: computes the export, host, string, memory and code offsets from the counts and
    // sizes. False when the image would be 2^31 bytes or more.
    bool layOut();
    // Length of the whole image the header describes when laid out without gaps.
    uint64_t imageLength() const;
    // Writes the 84 header bytes (magic, fields, zero reserved bytes).
    void write(uint8_t* destination) const;
    // Reads the fields of 84 header bytes without judging them.
    void read(const uint8_t* source);
};

// CRC-32 (reflected 0xEDB88320, initial 0xFFFFFFFF, final complement) of bytes 8 ... length - 1
// of an image of at least 8 bytes; 0 for a shorter one.
uint32_t imageChecksum(const uint8_t* image, uint32_t length);
// Stores imageChecksum at offset 4. The image must be at least 8 bytes.
void sealImage(uint8_t* image, uint32_t length);

// Why ImageView::open refused an image, in the order the checks run.
enum ImageLoadFailure : int32_t {
    ImageLoadOk = 0,
    ImageTooShort,          // fewer bytes than the header
    ImageNoThreads,         // thread count 0
    ImageBadMagic,          // does not begin with "QASM"
    ImageChecksumMismatch,  // CRC-32 of bytes 8 ... end differs from the stored one
    ImageExportsOutside,    // a count, offset or size field points beyond the image
    ImageHostsOutside,
    ImageStringsOutside,
    ImageMemoryOutside,
    ImageCodeOutside,
    ImageCellsTooMany,      // global cells + threads x stack cells beyond 2^31 - 1
    ImageNameUnterminated,  // an export or host name fills its whole 48-byte field
    ImageStringsUnterminated,
    ImageMemoryChainBroken,  // the memory table's entries do not fill it exactly
};

// A short English reason for a refusal ("bad magic ...", "checksum mismatch ..."), for tools.
const char* imageLoadFailureText(ImageLoadFailure failure);

// A checked, read-only view of image bytes; the pointers point into the caller's bytes.
struct ImageView {
    ImageHeader header;
    const uint8_t* image = nullptr;
    uint32_t length = 0;
    const uint8_t* exports = nullptr;
    const uint8_t* hosts = nullptr;
    const char* strings = nullptr;
    const uint8_t* memory = nullptr;
    const uint8_t* code = nullptr;
    int32_t memoryCells = 0;                 // global cells + thread count x stack cells
    ImageLoadFailure failure = ImageLoadOk;  // why the last open failed

    // Runs every check of the loader (listed at the top of this file). On failure the view is
    // cleared, failure names the first check that failed and false is returned; nothing
    // outside data[0 ... length - 1] is ever read.
    bool open(const uint8_t* data, uint32_t dataLength);

    const char* exportName(uint32_t index) const {
        return reinterpret_cast<const char*>(exports + index * imageExportEntrySize);
    }
    uint32_t exportAddress(uint32_t index) const {
        return readImageU32(exports + index * imageExportEntrySize + imageNameFieldSize);
    }
    const char* hostName(uint32_t index) const {
        return reinterpret_cast<const char*>(hosts + index * imageHostEntrySize);
    }
};

// The string constant at an operand's offset, or null when the offset is outside the table.
// The table must end with a terminator (as the loader guarantees).
const char* imageStringAt(const char* table, uint32_t tableSize, int32_t offset);
// The memory constant whose count field is at offset: false when the field or its bytes do not
// lie inside the table.
bool imageMemoryAt(const uint8_t* table, uint32_t tableSize, int32_t offset, const uint8_t** bytes,
                   uint32_t* count);

// True when one block of `bytes` bytes could be allocated from the pool as it stands (from the
// bump area or a free range), computed without overflow; zero bytes always fit.
bool poolCanGive(const MemoryPool& pool, uint64_t bytes);

// The image record a build fills: the whole image in a pool-backed buffer.
struct BytecodeImage {
    ByteBuffer bytes;

    void init(MemoryPool* pool) { bytes.init(pool); }
    void release() { bytes.release(); }
    const uint8_t* data() const { return bytes.data; }
    uint32_t size() const { return bytes.size < 0 ? 0 : static_cast<uint32_t>(bytes.size); }
};
