// ortivex-cli record-show FILE: the fields of a program record (or of an earlier-format
// record), one per line.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "battle/program_record.h"
#include "cli/command.h"
#include "cli/value_text.h"

namespace {

// A text field as it stands: its bytes up to the first zero within the field.
std::string fieldText(const uint8_t* field) {
    // The search stops at the field's end, so a field filled to its last byte, with no zero, is
    // shown whole without running into the next field.
    const void* zero = std::memchr(field, 0, recordTextField);
    const size_t n =
        zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - field) : recordTextField;
    return quotedText(reinterpret_cast<const char*>(field), n);
}

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters. Bytes 74 A8 00 00 (hex) give 0xA874 = 43124. Each byte is widened before its shift,
// since a high byte moved up 24 places would not fit a signed int.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Serves both record formats, which keep the three texts at the same offsets.
void printTexts(const uint8_t* bytes) {
    std::printf("name %s\n", fieldText(bytes + recordNameOffset).c_str());
    std::printf("author %s\n", fieldText(bytes + recordAuthorOffset).c_str());
    std::printf("key %s\n", fieldText(bytes + recordKeyOffset).c_str());
}

int runRecordShow(CliArgs& args) {
    if (!args.positional(1, 1)) return cliUsageError("record-show");
    const std::string file = args.words[0];
    std::string data;
    if (!readWholeFile(file, data)) return cliCannotRead(file);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    // The size alone tells the formats apart. It also guarantees that the offsets read below lie
    // within the data.
    if (data.size() == earlierRecordSize) {
        std::printf("format earlier\n");
        printTexts(bytes);
        std::printf("image size %u\n", le32(bytes + earlierImageSizeOffset));
        // The counters are signed: four FF bytes print as -1, not 4294967295.
        std::printf("battles %d\n", static_cast<int32_t>(le32(bytes + earlierBattlesOffset)));
        std::printf("wins %d\n", static_cast<int32_t>(le32(bytes + earlierWinsOffset)));
        return ExitOk;
    }
    // Only an exact match goes on, so the copy below neither reads past the file's data nor leaves
    // part of the record unfilled.
    if (data.size() != programRecordSize) {
        std::printf("not a program record\n");
        std::fprintf(stderr, "ortivex-cli: %s has %zu bytes; a program record has %u\n",
                     file.c_str(), data.size(), programRecordSize);
        return ExitRefused;
    }
    // The accessors work on a ProgramRecord's own bytes, so the file is copied into one, on the
    // heap because of its size.
    auto record = std::make_unique<ProgramRecord>();
    std::memcpy(record->bytes, bytes, programRecordSize);
    printTexts(record->bytes);
    std::printf("image size %u\n", record->imageSize());
    std::printf("battles %d\n", record->battles());
    std::printf("wins %d\n", record->wins());
    std::printf("score %s\n", floatText(record->score()).c_str());
    std::printf("seed %u\n", record->seed());
    // A wrong checksum is reported like any other field and does not change the exit code, so a
    // damaged record can still be looked at.
    std::printf("checksum %s\n", record->checksumRight() ? "ok" : "wrong");
    return ExitOk;
}

CliRegistration recordShowCommand{
    "record-show", "record-show FILE", "Prints the fields of a program record.", runRecordShow,
    "Prints one line per field:\n"
    "  name \"...\"  author \"...\"  key \"...\"  image size N  battles N\n"
    "  wins N  score %.9g  seed N  checksum ok|wrong\n"
    "A record of the earlier 43124-byte format prints \"format earlier\"\n"
    "first, then name, author, key, image size, battles and wins.\n"
    "A file of any other size prints \"not a program record\" (exit 1).\n"};

}  // namespace
