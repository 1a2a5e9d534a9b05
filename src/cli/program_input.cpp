// Programs named on the command line, as program records.

#include "cli/program_input.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/command.h"
#include "cli/game_files.h"
#include "cli/pool_region.h"
#include "script/compiler/build_pipeline.h"

namespace {

// Turns a path into a program record. loadProgramInput chooses the route by the end of the name: a
// .qs source is built by buildSourceRecord, an .img image is wrapped in a record, and other files
// must have the exact size of a current or earlier record. The first two routes set the name, the
// seed and a default picture; a record file keeps its own, and the seed argument has no effect on
// it. loadProgramSide sits on top and turns the outcome into messages and an exit code.
bool endsWith(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

std::shared_ptr<ProgramRecord> zeroRecord() {
    auto record = std::make_shared<ProgramRecord>();
    record->clear();
    return record;
}

// The default picture, when the asset can be had; a program without it simply shows none.
void defaultPicture(ProgramRecord& record) {
    loadRecordPicture(record, cliAssetPath("assets/gear.png"));
}

}  // namespace

// The name is cut at the first dot after the last slash of either kind, so "bots/duel.v2.qs" gives
// "duel" and ".qs" gives an empty name.
std::string programBaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.find('.');
    if (dot != std::string::npos) base.erase(dot);
    return base;
}

// The status starts as BuildFailed, so a refusal only has to fill in its texts; the record is
// handed over only when the build succeeds.
ProgramInput buildSourceRecord(const std::string& source) {
    ProgramInput input;
    input.status = ProgramInputStatus::BuildFailed;
    // A C string ends at its first zero byte, so a text holding one is refused before c_str() goes
    // to the build.
    if (std::memchr(source.data(), 0, source.size()) != nullptr) {
        input.firstLine = "compile failed";
        input.reason = "the text holds a zero byte";
        return input;
    }
    PoolRegion region;
    if (!region.create(recordBuildPoolSize)) {
        // Lack of memory says nothing about the source, so this counts as Unreadable, which
        // loadProgramSide reports with a different exit code from a failed build.
        input.status = ProgramInputStatus::Unreadable;
        input.reason = "no memory for the build";
        return input;
    }
    auto record = zeroRecord();
    BuildJob job;
    // The length is capped before it is narrowed: a bare cast would turn 4294967306 bytes into a
    // length of 10.
    const RecordBuild build = buildRecordProgram(
        *record, source.c_str(), static_cast<uint32_t>(std::min<size_t>(source.size(), UINT32_MAX)),
        region.pool, job);
    switch (build.outcome) {
        case RecordBuilt:
            input.status = ProgramInputStatus::Ready;
            input.record = record;
            return input;
        case RecordSourceTooLarge:
            input.firstLine = "size too large(>32kb)";
            input.reason = std::to_string(source.size()) +
                           " bytes; the join page loads sources of at most 16383 bytes";
            return input;
        case RecordCompileFailed:
            input.firstLine = "compile failed";
            // job ends with this call, so its error text is copied into the reason.
            input.reason = job.outOfMemory ? "the build ran out of its 524288-byte pool"
                                           : std::string(job.errorText);
            return input;
        case RecordAssemblyFailed:
            input.firstLine = "assembly failed";
            input.reason = job.assemblyError.reason[0] != 0
                               ? std::string(job.assemblyError.reason)
                               : std::string("the assembler refused the compiled text");
            return input;
        case RecordLimitBroken:
            input.firstLine = build.limitKey;
            // The sentence comes from the game's text table and is empty when the table or the key
            // is missing, hence the fallback below.
            input.reason = gameSentence(build.limitKey);
            if (input.reason.empty()) {
                input.reason = std::string("the image breaks a contest limit: ") + build.limitKey;
            }
            return input;
    }
    return input;
}

// Files over 64 MiB are refused, which also keeps the size within int32_t for the call below.
// Decoding starts in a 64 MiB pool and is repeated only when the pool ran dry, at 128, 256, 512
// and 1024 MiB, so there are at most five attempts.
bool loadRecordPicture(ProgramRecord& record, const std::string& path) {
    std::string data;
    if (!readWholeFile(path, data) || data.empty() || data.size() > (64u << 20)) return false;
    // Room for the decoded picture at any size the file may claim within reason.
    GrowingPool pools(64u << 20, 1u << 30);
    while (pools.next()) {
        if (setRecordPictureFromFile(record, pools.pool(),
                                     reinterpret_cast<const uint8_t*>(data.data()),
                                     static_cast<int32_t>(data.size()))) {
            return true;
        }
    }
    return false;
}

ProgramInput loadProgramInput(const std::string& path, uint32_t seed) {
    ProgramInput input;
    std::string bytes;
    if (!readWholeFile(path, bytes)) {
        input.reason = "cannot read " + path + ": " + readFailureReason(path);
        return input;
    }
    if (endsWith(path, ".qs")) {
        input = buildSourceRecord(bytes);
        // A failed build goes back with its texts as they are; the record is touched only once the
        // status is Ready.
        if (input.status != ProgramInputStatus::Ready) return input;
        input.record->setName(programBaseName(path).substr(0, recordTextMax).c_str());
        input.record->setSeed(seed);
        defaultPicture(*input.record);
        return input;
    }
    if (endsWith(path, ".img")) {
        auto record = zeroRecord();
        const std::string name = programBaseName(path).substr(0, recordTextMax);
        // An image too large for the record's field is kept out; the program then has none
        // and loses without a fight, as a broken record does.
        const uint8_t* image = reinterpret_cast<const uint8_t*>(bytes.data());
        if (bytes.size() <= recordImageField) {
            makeImageRecord(*record, name.c_str(), image, static_cast<uint32_t>(bytes.size()),
                            seed);
        } else {
            record->setName(name.c_str());
            record->setSeed(seed);
        }
        defaultPicture(*record);
        input.status = ProgramInputStatus::Ready;
        input.record = record;
        return input;
    }
    // The name gave no hint, so the size alone tells the two record layouts apart: the current one
    // is copied byte for byte, the earlier one converted.
    auto record = zeroRecord();
    if (bytes.size() == programRecordSize) {
        std::memcpy(record->bytes, bytes.data(), programRecordSize);
    } else if (bytes.size() == earlierRecordSize) {
        convertEarlierRecord(reinterpret_cast<const uint8_t*>(bytes.data()), earlierRecordSize,
                             *record);
    } else {
        input.reason = path + " is neither a source (.qs), an image (.img) nor a program record (" +
                       std::to_string(programRecordSize) + " bytes)";
        return input;
    }
    input.status = ProgramInputStatus::Ready;
    input.record = record;
    return input;
}

// status is written only when the result is false; on true the caller's value stands.
bool loadProgramSide(const std::string& path, uint32_t seed, ProgramInput& input, int& status) {
    input = loadProgramInput(path, seed);
    if (input.status == ProgramInputStatus::Ready) return true;
    if (input.status == ProgramInputStatus::BuildFailed) {
        std::printf("build failed: %s\n", path.c_str());
        // Standard output may be buffered, so it is flushed to keep this line ahead of the details
        // on standard error when both go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", path.c_str(), input.firstLine.c_str());
        if (!input.reason.empty()) {
            std::fprintf(stderr, "%s", input.reason.c_str());
            // Some reasons bring their own line end and others do not; back() needs the non-empty
            // check above.
            if (input.reason.back() != '\n') std::fputc('\n', stderr);
        }
        status = ExitRefused;
    } else {
        std::fprintf(stderr, "ortivex-cli: %s\n", input.reason.c_str());
        status = ExitUnreadable;
    }
    return false;
}

// When intOption yields no number, the caller's seed stays and the result is still true. The value
// is checked as a long long, so -1 and 4294967296 are refused before the cast could turn them into
// 4294967295 and 0.
bool seedOption(CliArgs& args, const char* name, uint32_t& seed) {
    long long value = 0;
    if (!args.intOption(name, value)) return true;
    if (value < 0 || value > 0xFFFFFFFFll) return false;
    seed = static_cast<uint32_t>(value);
    return true;
}
