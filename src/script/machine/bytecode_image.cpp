// Writing and checking bytecode images. Every check works in 64-bit arithmetic on offsets read
// from the image, because images come from files and the network and may lie about anything.

#include "script/machine/bytecode_image.h"

#include "runtime/byte_utils.h"
#include "runtime/checksum.h"

namespace {
// Field offsets within the header.
enum : uint32_t {
    // write and read share these offsets, so moving one changes the image format and existing
    // images no longer read back correctly.
    FieldMagic = 0,
    FieldChecksum = 4,
    FieldStack = 8,
    FieldGlobals = 12,
    FieldThreads = 16,
    FieldCodeOffset = 20,
    FieldExportOffset = 24,
    FieldExportCount = 28,
    FieldHostOffset = 32,
    FieldMemoryOffset = 36,
    FieldMemorySize = 40,
    FieldHostCount = 44,
    FieldStringOffset = 48,
    FieldStringSize = 52,
    FieldCodeSize = 56,
    FieldReserved = 60,
};

// Four separate characters without a terminating zero; write copies and open compares exactly
// these four bytes.
const uint8_t magic[4] = {'Q', 'A', 'S', 'M'};

// True when [offset, offset + size) lies inside an image of `length` bytes.
bool inside(uint64_t offset, uint64_t size, uint32_t length) {
    // The first comparison keeps length - offset from wrapping. With length 100 and offset 90, a
    // size of 10 fits and 11 does not; an empty section at offset 100 passes.
    return offset <= length && size <= length - offset;
}

// Reads up to 48 bytes with no bound of its own, so open calls it only after the whole table was
// found inside the image.
bool hasTerminator(const uint8_t* field) {
    for (uint32_t i = 0; i < imageNameFieldSize; ++i) {
        if (field[i] == 0) return true;
    }
    return false;
}

// The memory table must be entries that exactly fill it, so that walking it never leaves it.
bool memoryChainFits(const uint8_t* table, uint32_t size) {
    // at never exceeds size, so the subtractions cannot wrap, and even an entry of count 0
    // advances by 4, so the walk ends. For size 12, a first count of 8 lands exactly on 12 and
    // passes, while 9 exceeds the 8 bytes left. An empty table passes.
    uint64_t at = 0;
    while (at < size) {
        if (size - at < 4) return false;
        uint64_t count = readImageU32(table + at);
        if (count > size - at - 4) return false;
        at += 4 + count;
    }
    return true;
}
}  // namespace

// The counts and sizes must be final before this runs. With 2 exports, 1 host, 10 string bytes, 12
// memory bytes and 40 code bytes, the hosts start at 188, strings at 252, memory at 262 and code
// at 274, giving a length of 314. Sections are not aligned, so their integers are read byte by
// byte.
bool ImageHeader::layOut() {
    exportOffset = imageHeaderSize;
    uint64_t host = imageHeaderSize + uint64_t{imageExportEntrySize} * exportCount;
    uint64_t string = host + uint64_t{imageHostEntrySize} * hostCount;
    uint64_t mem = string + stringSize;
    uint64_t codeStart = mem + memorySize;
    // Each earlier offset is at most codeStart, so this one test makes all four narrowing casts
    // below lossless.
    if (codeStart + codeSize > INT32_MAX) return false;
    hostOffset = static_cast<uint32_t>(host);
    stringOffset = static_cast<uint32_t>(string);
    memoryOffset = static_cast<uint32_t>(mem);
    codeOffset = static_cast<uint32_t>(codeStart);
    return true;
}

// The code is the last section, so its end is the end of the image; this holds once layOut has set
// codeOffset.
uint64_t ImageHeader::imageLength() const {
    return uint64_t{codeOffset} + codeSize;
}

// Stores the checksum field as it stands; sealImage replaces it once the rest of the image is in
// place.
void ImageHeader::write(uint8_t* d) const {
    for (uint32_t i = 0; i < 4; ++i) d[FieldMagic + i] = magic[i];
    writeImageU32(d + FieldChecksum, checksum);
    writeImageU32(d + FieldStack, stackCells);
    writeImageU32(d + FieldGlobals, globalCells);
    writeImageU32(d + FieldThreads, threadCount);
    writeImageU32(d + FieldCodeOffset, codeOffset);
    writeImageU32(d + FieldExportOffset, exportOffset);
    writeImageU32(d + FieldExportCount, exportCount);
    writeImageU32(d + FieldHostOffset, hostOffset);
    writeImageU32(d + FieldMemoryOffset, memoryOffset);
    writeImageU32(d + FieldMemorySize, memorySize);
    writeImageU32(d + FieldHostCount, hostCount);
    writeImageU32(d + FieldStringOffset, stringOffset);
    writeImageU32(d + FieldStringSize, stringSize);
    writeImageU32(d + FieldCodeSize, codeSize);
    // These 24 bytes are covered by the checksum, so they need a fixed value.
    fillBytes(d + FieldReserved, 0, static_cast<int32_t>(imageHeaderSize - FieldReserved));
}

// The magic is not kept in a field; open compares it on the raw bytes.
void ImageHeader::read(const uint8_t* s) {
    checksum = readImageU32(s + FieldChecksum);
    stackCells = readImageU32(s + FieldStack);
    globalCells = readImageU32(s + FieldGlobals);
    threadCount = readImageU32(s + FieldThreads);
    codeOffset = readImageU32(s + FieldCodeOffset);
    exportOffset = readImageU32(s + FieldExportOffset);
    exportCount = readImageU32(s + FieldExportCount);
    hostOffset = readImageU32(s + FieldHostOffset);
    memoryOffset = readImageU32(s + FieldMemoryOffset);
    memorySize = readImageU32(s + FieldMemorySize);
    hostCount = readImageU32(s + FieldHostCount);
    stringOffset = readImageU32(s + FieldStringOffset);
    stringSize = readImageU32(s + FieldStringSize);
    codeSize = readImageU32(s + FieldCodeSize);
}

uint32_t imageChecksum(const uint8_t* image, uint32_t length) {
    if (!image || length < imageChecksumStart) return 0;
    // Starting at byte 8 leaves out the checksum field itself, so storing the result does not
    // change what is computed on the next check.
    return crc32(image + imageChecksumStart, length - imageChecksumStart);
}

// Must be the last write to the image: changing a byte from offset 8 onward afterwards makes open
// report a checksum mismatch.
void sealImage(uint8_t* image, uint32_t length) {
    writeImageU32(image + FieldChecksum, imageChecksum(image, length));
}

bool ImageView::open(const uint8_t* data, uint32_t dataLength) {
    *this = ImageView{};
    // The view was just reset, so a refusal leaves its pointers null and only failure set.
    auto refuse = [this](ImageLoadFailure why) {
        failure = why;
        return false;
    };
    // Has to come first, because reading the header touches all 84 bytes.
    if (!data || dataLength < imageHeaderSize) return refuse(ImageTooShort);
    ImageHeader h;
    h.read(data);
    // Tested before the magic, so 84 zero bytes are refused for their thread count.
    if (h.threadCount == 0) return refuse(ImageNoThreads);
    if (!memoryEqual(data, magic, 4)) return refuse(ImageBadMagic);
    if (imageChecksum(data, dataLength) != h.checksum) return refuse(ImageChecksumMismatch);

    // The product is widened first, since a large count times 52 would wrap in 32 bits. Each
    // section is only required to lie inside the image; gaps and overlaps pass, so readers must go
    // by the offsets and not by layOut's order.
    if (!inside(h.exportOffset, uint64_t{imageExportEntrySize} * h.exportCount, dataLength)) {
        return refuse(ImageExportsOutside);
    }
    if (!inside(h.hostOffset, uint64_t{imageHostEntrySize} * h.hostCount, dataLength)) {
        return refuse(ImageHostsOutside);
    }
    if (!inside(h.stringOffset, h.stringSize, dataLength)) return refuse(ImageStringsOutside);
    if (!inside(h.memoryOffset, h.memorySize, dataLength)) return refuse(ImageMemoryOutside);
    if (!inside(h.codeOffset, h.codeSize, dataLength)) return refuse(ImageCodeOutside);
    // Cannot overflow 64 bits even with all three fields at their maximum. 100 global cells and 2
    // threads of 1024 give 2148.
    uint64_t cells = uint64_t{h.globalCells} + uint64_t{h.threadCount} * h.stackCells;
    if (cells > INT32_MAX) return refuse(ImageCellsTooMany);

    // The table is known to lie inside the image by now, so the 32-bit product i * 52 cannot wrap.
    for (uint32_t i = 0; i < h.exportCount; ++i) {
        if (!hasTerminator(data + h.exportOffset + i * imageExportEntrySize)) {
            return refuse(ImageNameUnterminated);
        }
    }
    for (uint32_t i = 0; i < h.hostCount; ++i) {
        if (!hasTerminator(data + h.hostOffset + i * imageHostEntrySize)) {
            return refuse(ImageNameUnterminated);
        }
    }
    // The size test comes first because an empty table has no last byte to look at.
    if (h.stringSize > 0 && data[h.stringOffset + h.stringSize - 1] != 0) {
        return refuse(ImageStringsUnterminated);
    }
    if (!memoryChainFits(data + h.memoryOffset, h.memorySize)) {
        return refuse(ImageMemoryChainBroken);
    }

    // The view is filled only after the last check. Its pointers borrow from data, which must
    // outlive the view.
    header = h;
    image = data;
    length = dataLength;
    exports = data + h.exportOffset;
    hosts = data + h.hostOffset;
    strings = reinterpret_cast<const char*>(data + h.stringOffset);
    memory = data + h.memoryOffset;
    code = data + h.codeOffset;
    memoryCells = static_cast<int32_t>(cells);
    return true;
}

const char* imageLoadFailureText(ImageLoadFailure failure) {
    switch (failure) {
        case ImageLoadOk:
            return "no failure";
        case ImageTooShort:
            return "shorter than the 84-byte image header";
        case ImageNoThreads:
            return "the header's thread count is 0";
        case ImageBadMagic:
            return "bad magic: the file does not begin with \"QASM\"";
        case ImageChecksumMismatch:
            return "checksum mismatch: the CRC-32 of bytes 8 to the end differs from the stored "
                   "one";
        case ImageExportsOutside:
            return "a size field beyond the file: the export table";
        case ImageHostsOutside:
            return "a size field beyond the file: the host table";
        case ImageStringsOutside:
            return "a size field beyond the file: the string table";
        case ImageMemoryOutside:
            return "a size field beyond the file: the memory table";
        case ImageCodeOutside:
            return "a size field beyond the file: the code";
        case ImageCellsTooMany:
            return "global cells plus threads x stack cells exceed 2147483647";
        case ImageNameUnterminated:
            return "an export or host name fills its 48-byte field";
        case ImageStringsUnterminated:
            return "the string table does not end with a zero byte";
        case ImageMemoryChainBroken:
            return "the memory table's entries do not fill it exactly";
    }
    // Reached only for a value outside the enum; with no default case, compilers can warn when a
    // new failure lacks its text.
    return "refused";
}

// An offset inside a string is accepted and yields its tail: in a table holding "ab", offset 1
// gives "b".
const char* imageStringAt(const char* table, uint32_t tableSize, int32_t offset) {
    if (!table || offset < 0 || static_cast<uint32_t>(offset) >= tableSize) return nullptr;
    return table + offset;
}

bool imageMemoryAt(const uint8_t* table, uint32_t tableSize, int32_t offset, const uint8_t** bytes,
                   uint32_t* count) {
    // The sign is tested before the cast, which would turn a negative offset into a large one. An
    // offset equal to tableSize passes the third test but has 0 bytes left for the count field and
    // is refused by the last.
    if (!table || offset < 0 || static_cast<uint32_t>(offset) > tableSize ||
        tableSize - static_cast<uint32_t>(offset) < 4) {
        return false;
    }
    // The offset is not matched against the chain's entry starts; the four bytes found there are
    // taken as the count and only bounded.
    uint32_t n = readImageU32(table + offset);
    if (n > tableSize - static_cast<uint32_t>(offset) - 4) return false;
    // Either output may be null, and both stay untouched when the result is false.
    if (bytes) *bytes = table + offset + 4;
    if (count) *count = n;
    return true;
}

bool poolCanGive(const MemoryPool& pool, uint64_t bytes) {
    if (bytes == 0) return true;
    if (bytes > UINT32_MAX - 64) return false;
    // Rounds up to a multiple of 8: 20 bytes become 24, which need a freeSize of at least 56 or a
    // largestFree of at least 40.
    uint64_t n = (bytes + 7) & ~uint64_t{7};
    // The bump area needs the block, its header and the reserve of its free-table slot; a free
    // range needs the block and its header.
    return uint64_t{pool.freeSize} >= n + 32 || uint64_t{pool.largestFree} >= n + 16;
}
