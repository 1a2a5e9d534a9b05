#pragma once
// The program record: the 59,508-byte block that stands for one published program everywhere
// it goes: in the server's "database/<key>" files, on the wire between clients and the
// server, in every program table, and as the two sides handed to a battle. Also the earlier
// 43,124-byte record that old database files still hold, and its conversion.
//
// Layout (little-endian; texts zero-terminated and zero-padded inside their fields):
//
//   offset  size    field
//   0       32      name, at most 31 characters
//   32      32      author, at most 31 characters
//   64      32      key (publish key), at most 31 characters; zero in records sent to clients
//   96      9216    picture: 48 x 48 pixels, bytes red, green, blue, alpha (surface order)
//   9312    16384   source text, at most 16,383 characters; zero in records sent to clients
//   25696   32768   bytecode image
//   58464   4       image size (unsigned; 0 = no program)
//   58468   4       battles (signed)
//   58472   4       wins (signed)
//   58476   4       score (float)
//   58480   4       random seed (unsigned): the first state of the program's Rand generator
//   58484   1020    reserved, zero
//   59504   4       checksum: CRC-32 of bytes 0 ... 59,503 (kept right in database files)
//
// Earlier record (43,124 bytes): the same first five fields, then a 16,384-byte image at
// 25,696, image size at 42,080, battles at 42,084, wins at 42,088; the rest is not carried.
//
// Users: the battle (name, picture, image, seed), the server (files, table, scoring), the
// protocol, the join page and ortivex-cli (record, record-show, battle, tournament).

#include <cstdint>

#include "graphics/surface.h"
#include "runtime/memory_pool.h"
#include "script/compiler/build_pipeline.h"

constexpr uint32_t programRecordSize = 59508;
constexpr uint32_t earlierRecordSize = 43124;

constexpr uint32_t recordTextField = 32;  // name, author and key
constexpr uint32_t recordTextMax = 31;
constexpr uint32_t recordPictureSide = 48;
constexpr uint32_t recordPictureBytes = recordPictureSide * recordPictureSide * 4;
constexpr uint32_t recordSourceField = 16384;
constexpr uint32_t recordSourceMax = recordSourceField - 1;
constexpr uint32_t recordImageField = 32768;
constexpr uint32_t earlierImageField = 16384;

constexpr uint32_t recordNameOffset = 0;
constexpr uint32_t recordAuthorOffset = 32;
constexpr uint32_t recordKeyOffset = 64;
constexpr uint32_t recordPictureOffset = 96;
constexpr uint32_t recordSourceOffset = 9312;
constexpr uint32_t recordImageOffset = 25696;
constexpr uint32_t recordImageSizeOffset = 58464;
constexpr uint32_t recordBattlesOffset = 58468;
constexpr uint32_t recordWinsOffset = 58472;
constexpr uint32_t recordScoreOffset = 58476;
constexpr uint32_t recordSeedOffset = 58480;
constexpr uint32_t recordReservedOffset = 58484;
constexpr uint32_t recordChecksumOffset = 59504;

constexpr uint32_t earlierImageSizeOffset = 42080;
constexpr uint32_t earlierBattlesOffset = 42084;
constexpr uint32_t earlierWinsOffset = 42088;

// The join page's and the server's scratch region for building one program.
constexpr uint32_t recordBuildPoolSize = 0x80000;

// A text field copied out of a record: at most 31 bytes and always terminated, so a record
// from the network whose field lacks its terminator cannot run a reader past the field.
struct RecordText {
    char text[recordTextField];
};

struct ProgramRecord {
    uint8_t bytes[programRecordSize];

    // All bytes 0.
    void clear();

    RecordText name() const { return textAt(recordNameOffset); }
    RecordText author() const { return textAt(recordAuthorOffset); }
    RecordText key() const { return textAt(recordKeyOffset); }
    // Each stores text zero-padded in its field; false (field unchanged) when longer than 31.
    bool setName(const char* text) { return setTextAt(recordNameOffset, text); }
    bool setAuthor(const char* text) { return setTextAt(recordAuthorOffset, text); }
    bool setKey(const char* text) { return setTextAt(recordKeyOffset, text); }
    // True when byte 31 of the field is 0, as the server demands of a published record.
    bool textTerminated(uint32_t fieldOffset) const { return bytes[fieldOffset + 31] == 0; }

    // The source text, terminated within its field (the last byte is never part of the text).
    const char* source() const { return reinterpret_cast<const char*>(bytes + recordSourceOffset); }
    // Stores length bytes of text zero-padded; false (unchanged) when longer than 16,383.
    bool setSource(const char* text, uint32_t length);

    const uint8_t* picture() const { return bytes + recordPictureOffset; }
    uint8_t* picture() { return bytes + recordPictureOffset; }
    // Copies a 48 x 48 surface into the picture; false for any other size.
    bool setPicture(const Surface& surface);

    const uint8_t* image() const { return bytes + recordImageOffset; }
    uint32_t imageSize() const { return readU32(recordImageSizeOffset); }
    // Stores the image zero-padded and its size; false (unchanged) when over 32,768 bytes.
    bool setImage(const uint8_t* data, uint32_t size);

    int32_t battles() const { return static_cast<int32_t>(readU32(recordBattlesOffset)); }
    int32_t wins() const { return static_cast<int32_t>(readU32(recordWinsOffset)); }
    float score() const;
    uint32_t seed() const { return readU32(recordSeedOffset); }
    void setBattles(int32_t v) { writeU32(recordBattlesOffset, static_cast<uint32_t>(v)); }
    void setWins(int32_t v) { writeU32(recordWinsOffset, static_cast<uint32_t>(v)); }
    void setScore(float v);
    void setSeed(uint32_t v) { writeU32(recordSeedOffset, v); }

    // CRC-32 of bytes 0 ... 59,503.
    uint32_t computeChecksum() const;
    uint32_t storedChecksum() const { return readU32(recordChecksumOffset); }
    bool checksumRight() const { return computeChecksum() == storedChecksum(); }
    // Stores the checksum of the record as it stands.
    void seal() { writeU32(recordChecksumOffset, computeChecksum()); }

    // Zeroes key and source, as every record sent to a client is; the checksum is left.
    void stripForClient();

    uint32_t readU32(uint32_t offset) const;
    void writeU32(uint32_t offset, uint32_t value);
    RecordText textAt(uint32_t offset) const;
    bool setTextAt(uint32_t offset, const char* text);
};
static_assert(sizeof(ProgramRecord) == programRecordSize, "a program record is 59,508 bytes");

// Read access to the bytes of an earlier-format record (43,124 bytes).
struct EarlierRecordView {
    const uint8_t* bytes;

    RecordText name() const;
    RecordText author() const;
    RecordText key() const;
    uint32_t imageSize() const;
    int32_t battles() const;
    int32_t wins() const;
};

// Builds a zeroed record from an earlier one: name, author, key, picture, source, the 16,384
// image bytes, image size, battles and wins (score and seed 0), then its checksum. An image
// size beyond the 16,384 bytes the earlier record could hold is kept as it stands; the loader
// refuses such an image later, so the program simply cannot play. False when length is not
// the earlier record's size (the output is then zeroed).
bool convertEarlierRecord(const uint8_t* earlier, uint32_t length, ProgramRecord& out);

// The outcome of building a program's source into a record, in the join page's order.
enum RecordBuildOutcome : int32_t {
    RecordBuilt = 0,
    RecordSourceTooLarge = 1,  // 16,384 bytes or more: "size too large(>32kb)"
    RecordCompileFailed = 2,   // the compiler (or registration) refused: "join.compile failed"
    RecordAssemblyFailed = 3,  // the assembler refused the compiled text
    RecordLimitBroken = 4,     // a contest limit: the key is in limitKey
};

struct RecordBuild {
    RecordBuildOutcome outcome = RecordCompileFailed;
    const char* limitKey = nullptr;  // with RecordLimitBroken: "join.heap overflow", ...
};

// The contestant build of the join page and the server: in a fresh compiler over the given
// pool (the caller makes it over a recordBuildPoolSize region), the compile header and then
// the source (length bytes; the source ends at its first zero byte for the compiler) are
// compiled, optimised and assembled and the contest limits checked. On success the record's
// image and image size are set and its source field holds the text; nothing else changes.
// job is left holding the compiler's report and the failed stage for the caller to show; it
// is released before return (its errorText and failedStage stay readable).
RecordBuild buildRecordProgram(ProgramRecord& record, const char* source, uint32_t length,
                               MemoryPool& buildPool, BuildJob& job);

// Sets the record's picture from image file contents (BMP, TRAW or PNG) resampled to 48 x 48
// by area averaging, working in pool. False (picture unchanged) when the data does not load.
bool setRecordPictureFromFile(ProgramRecord& record, MemoryPool& pool, const uint8_t* data,
                              int32_t size);

// Makes a record for a bare image (a program that was built elsewhere): name, the image and
// the seed; the picture stays zero. False when the image is over 32,768 bytes or the name
// over 31 characters.
bool makeImageRecord(ProgramRecord& record, const char* name, const uint8_t* image, uint32_t size,
                     uint32_t seed);
