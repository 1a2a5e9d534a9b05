// Offline opponents: reading the bots folder and building each source once.

#include "game/offline_bots.h"

#include <cstring>

#include "platform/file_system.h"

namespace {

// Reads the bots folder once and keeps the outcome in static tables that share one index: record,
// reason, file name and path. offlineBotCount drives the work: it lists the folder, sorts the
// names, then has buildBot fill each entry. It must run before the table, reasons or paths are
// used, since the other accessors load nothing themselves. All builds share one memory region and
// one job, so they run strictly one after another.
ProgramRecord botRecords[kOfflineBotCapacity];
char botReasons[kOfflineBotCapacity][kOfflineReasonSize];
char botNames[kOfflineBotCapacity][kFileNameSlot];
char botFiles[kOfflineBotCapacity][kFileNameSlot + 8];
int32_t botCount = -1;  // -1: not read yet
uint8_t buildRegion[recordBuildPoolSize];
BuildJob buildJob;

void keepReason(int32_t k, const char* text) {
    size_t n = 0;
    // One line of the report: the list row has room for no more.
    while (text[n] && text[n] != '\n' && text[n] != '\r' && n < kOfflineReasonSize - 1) {
        botReasons[k][n] = text[n];
        ++n;
    }
    botReasons[k][n] = 0;
}

// Insertion sort on whole name slots. It must run before any build, because records, reasons and
// paths take their index from the sorted names.
void sortNames(int32_t count) {
    char held[kFileNameSlot];
    for (int32_t i = 1; i < count; ++i) {
        std::memcpy(held, botNames[i], kFileNameSlot);
        int32_t j = i;
        while (j > 0 && std::strcmp(botNames[j - 1], held) > 0) {
            std::memcpy(botNames[j], botNames[j - 1], kFileNameSlot);
            --j;
        }
        std::memcpy(botNames[j], held, kFileNameSlot);
    }
}

// Clears the record and reason first, so the early returns leave an entry without a program but
// with its reason. The name is the file name up to its first dot: "walker.v2.qs" becomes "walker".
void buildBot(int32_t k) {
    ProgramRecord& record = botRecords[k];
    record.clear();
    botReasons[k][0] = 0;
    char base[recordTextField] = {};
    const char* name = botNames[k];
    size_t n = 0;
    while (name[n] && name[n] != '.' && n < recordTextMax) {
        base[n] = name[n];
        ++n;
    }
    record.setName(base);
    record.setAuthor("bots/");
    // The path slot is 8 bytes longer than a name slot, which leaves room for the 5-byte folder
    // prefix.
    char* path = botFiles[k];
    std::memcpy(path, "bots/", 5);
    std::memcpy(path + 5, name, std::strlen(name) + 1);
    FileContent file = fileReadWhole(path);
    if (!file.data) {
        keepReason(k, "cannot be read");
        return;
    }
    if (file.size >= static_cast<int32_t>(recordSourceField)) {
        fileContentFree(file);
        keepReason(k, "the source is too large: at most 16383 bytes");
        return;
    }
    // The previous build's pool marked the region for the sanitizer.
    MemoryPool::releaseRegion(buildRegion, sizeof buildRegion);
    std::memset(buildRegion, 0, sizeof buildRegion);
    MemoryPool pool;
    pool.create(buildRegion, recordBuildPoolSize);
    // Starts from an empty job so that an error text left by the previous bot is not reported for
    // this one.
    buildJob = BuildJob{};
    const RecordBuild build = buildRecordProgram(record, reinterpret_cast<const char*>(file.data),
                                                 static_cast<uint32_t>(file.size), pool, buildJob);
    // The source bytes are passed to the build straight from the file buffer, so it is released
    // only afterwards.
    fileContentFree(file);
    if (build.outcome == RecordBuilt) return;
    // A broken limit is reported by its key first, then the compiler's own text, and the general
    // wording only when neither exists.
    if (build.outcome == RecordLimitBroken && build.limitKey) {
        keepReason(k, build.limitKey);
    } else if (buildJob.errorText[0]) {
        keepReason(k, buildJob.errorText);
    } else {
        keepReason(k, "does not compile");
    }
    // What did not build plays no program.
    record.setImage(nullptr, 0);
}

}  // namespace

int32_t offlineBotCount() {
    if (botCount >= 0) return botCount;
    // The written zero plus the literal's own terminator end the pattern list with an empty entry.
    static const char patterns[] = ".qs\0";
    botCount = fileListEntries("bots", kOfflineBotCapacity, botNames, FileEntryFiles, patterns);
    // A failed listing counts as an empty folder and is remembered as such, so the folder is not
    // tried again until forgetOfflineBots.
    if (botCount < 0) botCount = 0;
    sortNames(botCount);
    for (int32_t k = 0; k < botCount; ++k) buildBot(k);
    return botCount;
}

ProgramRecord* offlineBotTable() {
    return botRecords;
}

const char* offlineBotReason(int32_t k) {
    return k >= 0 && k < kOfflineBotCapacity ? botReasons[k] : "";
}

const char* offlineBotFile(int32_t k) {
    return k >= 0 && k < botCount ? botFiles[k] : "";
}

void forgetOfflineBots() {
    botCount = -1;
}
