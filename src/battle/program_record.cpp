// The program record's fields, checksum, the earlier format's conversion and the contestant
// build that fills a record's image.

#include "battle/program_record.h"

#include <cstring>

#include "graphics/texture.h"
#include "graphics/texture_draw.h"
#include "runtime/checksum.h"
#include "script/compiler/contest_limits.h"

namespace {

// Reads and writes program records as plain bytes at fixed offsets, and fills them from an earlier
// record, a source build, a picture file or a bare image. Numbers go through the little-endian
// helpers here, so the layout does not depend on the host. Setters check sizes first, then zero
// the whole field and copy, so no bytes of a longer former value remain. They do not renew the
// checksum: seal has to come after the last change, and of the functions here only the conversion
// calls it.
uint32_t readLe(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Lowest byte first: 123456, which is 0x0001E240, is stored as 40 E2 01 00.
void writeLe(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Stops after 31 bytes even when the field has no terminator. The fill is then still one byte
// long, so the result always ends in zero.
RecordText copyText(const uint8_t* field) {
    RecordText out;
    uint32_t n = 0;
    while (n < recordTextMax && field[n] != 0) ++n;
    std::memcpy(out.text, field, n);
    std::memset(out.text + n, 0, recordTextField - n);
    return out;
}

// Looks no further than limit + 1 characters. With limit 31, a result of 32 means too long,
// however long the text really is.
uint32_t boundedLength(const char* text, uint32_t limit) {
    uint32_t n = 0;
    while (n <= limit && text[n] != 0) ++n;
    return n;
}

}  // namespace

void ProgramRecord::clear() {
    std::memset(bytes, 0, sizeof bytes);
}

uint32_t ProgramRecord::readU32(uint32_t offset) const {
    return readLe(bytes + offset);
}

void ProgramRecord::writeU32(uint32_t offset, uint32_t value) {
    writeLe(bytes + offset, value);
}

RecordText ProgramRecord::textAt(uint32_t offset) const {
    return copyText(bytes + offset);
}

bool ProgramRecord::setTextAt(uint32_t offset, const char* text) {
    // A null text counts as empty and clears the field.
    const uint32_t n = text == nullptr ? 0 : boundedLength(text, recordTextMax);
    if (n > recordTextMax) return false;
    // The field is zeroed before the copy, so text must not point into this same field.
    std::memset(bytes + offset, 0, recordTextField);
    if (n > 0) std::memcpy(bytes + offset, text, n);
    return true;
}

// The limit is one below the field size, so the last byte stays zero and source() can be read as a
// terminated string.
bool ProgramRecord::setSource(const char* text, uint32_t length) {
    if (length > recordSourceMax) return false;
    std::memset(bytes + recordSourceOffset, 0, recordSourceField);
    if (length > 0) std::memcpy(bytes + recordSourceOffset, text, length);
    return true;
}

bool ProgramRecord::setPicture(const Surface& surface) {
    if (surface.empty() || surface.width != static_cast<int32_t>(recordPictureSide) ||
        surface.height != static_cast<int32_t>(recordPictureSide)) {
        return false;
    }
    uint8_t* out = picture();
    // Pixels are taken as consecutive rows of 48: x 5, y 1 is pixel 53 and goes to picture bytes
    // 212 to 215.
    for (uint32_t i = 0; i < recordPictureSide * recordPictureSide; ++i) {
        const Color c = surface.pixels[i];
        out[4 * i + 0] = static_cast<uint8_t>(colorRed(c));
        out[4 * i + 1] = static_cast<uint8_t>(colorGreen(c));
        out[4 * i + 2] = static_cast<uint8_t>(colorBlue(c));
        out[4 * i + 3] = static_cast<uint8_t>(colorAlpha(c));
    }
    return true;
}

// Size 0 is accepted and leaves a record without a program, and an image of exactly 32,768 bytes
// still fits.
bool ProgramRecord::setImage(const uint8_t* data, uint32_t size) {
    if (size > recordImageField) return false;
    std::memset(bytes + recordImageOffset, 0, recordImageField);
    if (size > 0) std::memcpy(bytes + recordImageOffset, data, size);
    writeU32(recordImageSizeOffset, size);
    return true;
}

// The bits are copied, not converted, so the float comes back exactly as stored; 1.0 is kept as
// 0x3F800000.
float ProgramRecord::score() const {
    const uint32_t raw = readU32(recordScoreOffset);
    float v;
    std::memcpy(&v, &raw, sizeof v);
    return v;
}

void ProgramRecord::setScore(float v) {
    uint32_t raw;
    std::memcpy(&raw, &v, sizeof raw);
    writeU32(recordScoreOffset, raw);
}

// The sum ends just before its own field, so storing it does not change the result.
uint32_t ProgramRecord::computeChecksum() const {
    return crc32(bytes, recordChecksumOffset);
}

void ProgramRecord::stripForClient() {
    std::memset(bytes + recordKeyOffset, 0, recordTextField);
    std::memset(bytes + recordSourceOffset, 0, recordSourceField);
}

RecordText EarlierRecordView::name() const {
    return copyText(bytes + recordNameOffset);
}

RecordText EarlierRecordView::author() const {
    return copyText(bytes + recordAuthorOffset);
}

RecordText EarlierRecordView::key() const {
    return copyText(bytes + recordKeyOffset);
}

uint32_t EarlierRecordView::imageSize() const {
    return readLe(bytes + earlierImageSizeOffset);
}

int32_t EarlierRecordView::battles() const {
    return static_cast<int32_t>(readLe(bytes + earlierBattlesOffset));
}

int32_t EarlierRecordView::wins() const {
    return static_cast<int32_t>(readLe(bytes + earlierWinsOffset));
}

bool convertEarlierRecord(const uint8_t* earlier, uint32_t length, ProgramRecord& out) {
    out.clear();
    if (earlier == nullptr || length != earlierRecordSize) return false;
    // Name, author, key, picture and source share their offsets in both formats.
    std::memcpy(out.bytes, earlier, recordImageOffset);
    // Fills the first half of the larger image field; the second half keeps the zeros from clear.
    std::memcpy(out.bytes + recordImageOffset, earlier + recordImageOffset, earlierImageField);
    const EarlierRecordView view{earlier};
    out.writeU32(recordImageSizeOffset, view.imageSize());
    out.setBattles(view.battles());
    out.setWins(view.wins());
    // Must stay last, since the checksum covers the numbers written above.
    out.seal();
    return true;
}

// Builds into a separate image and touches the record only once the limits have passed, so a
// failed build leaves the former program in place. The record's checksum is not renewed, so a
// caller that relies on it must seal afterwards.
RecordBuild buildRecordProgram(ProgramRecord& record, const char* source, uint32_t length,
                               MemoryPool& buildPool, BuildJob& job) {
    RecordBuild result;
    if (length > recordSourceMax) {
        result.outcome = RecordSourceTooLarge;
        return result;
    }
    BytecodeImage image;
    image.init(&buildPool);
    bool built = job.init(&buildPool);
    // Runs only when the job could be set up. Both kinds of failure share the exit below, where
    // only the assembling stage has an outcome of its own.
    if (built) built = buildContestProgram(job, source, image);
    if (!built) {
        result.outcome =
            job.failedStage == BuildStageAssemble ? RecordAssemblyFailed : RecordCompileFailed;
        image.release();
        job.release();
        return result;
    }
    // The size test comes first, so the limit check never gets an image of fewer than 84 bytes. A
    // null key means that no limit was broken.
    result.limitKey =
        image.size() < 84 ? "join.size too large" : contestLimitFailure(image.data(), image.size());
    if (result.limitKey != nullptr) {
        result.outcome = RecordLimitBroken;
    } else {
        record.setImage(image.data(), image.size());
        record.setSource(source, length);
        result.outcome = RecordBuilt;
    }
    image.release();
    job.release();
    return result;
}

bool setRecordPictureFromFile(ProgramRecord& record, MemoryPool& pool, const uint8_t* data,
                              int32_t size) {
    Surface loaded;
    if (!loadTexture(&pool, data, size, loaded)) return false;
    Surface scaled;
    const bool ok = resampleTexture(&pool, loaded, recordPictureSide, recordPictureSide, scaled);
    // The picture is written only after loading and resampling have both worked, and the scaled
    // surface has the size that setPicture demands.
    if (ok) record.setPicture(scaled);
    scaled.free();
    loaded.free();
    return ok;
}

bool makeImageRecord(ProgramRecord& record, const char* name, const uint8_t* image, uint32_t size,
                     uint32_t seed) {
    record.clear();
    if (!record.setName(name) || !record.setImage(image, size)) {
        // The name may already be stored when the image is refused, so the record is cleared again
        // and a failure always leaves it all zero.
        record.clear();
        return false;
    }
    record.setSeed(seed);
    return true;
}
