// The server's database: record files, reload and its sort, published programs, the score
// update, the start-up conversion of earlier records and the key rules.

#include "contest/server_database.h"

#include "contest/server_log.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "runtime/byte_utils.h"
#include "runtime/checksum.h"

namespace {

float winRatio(const ProgramRecord& r) {
    int32_t battles = r.battles();
    return battles == 0 ? 0.0f : static_cast<float>(r.wins()) / static_cast<float>(battles);
}

// Index of the stored program with this key field; -1. The caller holds tableLock.
int32_t findStored(const Server& server, const uint8_t* keyField) {
    for (int32_t i = 0; i < server.programCount; ++i) {
        if (memoryEqual(server.programs[i].bytes + recordKeyOffset, keyField, serverKeyField)) {
            return i;
        }
    }
    return -1;
}

// The rank bonus of the score update for table position p.
float rankBonus(int32_t p) {
    if (p == 0) return 100.0f;
    if (p == 1) return 80.0f;
    if (p == 2) return 60.0f;
    if (p <= 9) return 50.0f;
    if (p <= 19) return 30.0f;
    if (p <= 29) return 20.0f;
    return 0.0f;
}

// Gives every stored program a new score, one record at a time, so that publishes and
// synchronisations wait for at most one file write. Only the score changes on disk: the file is
// read again under databaseLock, so the battles, wins and seed a scoring run has written back
// since the last reload are kept.
void rewriteScores(Server& server, bool clear) {
    for (int32_t p = 0;; ++p) {
        LockHold database(server.databaseLock);
        ProgramRecord* current = server.scratch;
        float score;
        RecordText key;
        {
            LockHold table(server.tableLock);
            if (p >= server.programCount) return;
            ProgramRecord& stored = server.programs[p];
            score = clear ? 0.0f : stored.score() * 0.99f + rankBonus(p);
            stored.setScore(score);
            stored.seal();
            key = stored.key();
            // A file that cannot be read is written from the table, as before.
            *current = stored;
        }
        char path[serverPathSize];
        serverDatabasePath(server, key.text, path);
        if (serverReadRecord(path, *current)) current->setScore(score);
        if (!serverWriteRecord(server, key.text, *current)) {
            serverReportWriteFailure(server, "score update", *current);
        }
    }
}

}  // namespace

bool serverKeyIsPlain(const char* key) {
    if (key == nullptr || key[0] == 0 || key[0] == '.') return false;
    int32_t length = 0;
    for (const char* p = key; *p != 0; ++p, ++length) {
        uint8_t c = static_cast<uint8_t>(*p);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
        if (length >= static_cast<int32_t>(recordTextMax)) return false;
    }
    return true;
}

int32_t serverFindKey(const Server& server, const uint8_t keyField[serverKeyField]) {
    // Every key is compared over its whole field, and the loop never stops early, so the time
    // taken says nothing about how much of a key was right.
    int32_t found = -1;
    for (int32_t k = 0; k < server.keys.count; ++k) {
        const ServerKey* key = server.keys.item<ServerKey>(k);
        uint32_t difference = 0;
        for (int32_t i = 0; i < serverKeyField; ++i) {
            difference |= static_cast<uint8_t>(key->text[i]) ^ keyField[i];
        }
        // mask is all ones exactly when difference is 0.
        uint32_t mask = ((difference | (0u - difference)) >> 31) - 1u;
        uint32_t unset = static_cast<uint32_t>(found >> 31);  // all ones while none is found
        found = static_cast<int32_t>((static_cast<uint32_t>(k) & mask & unset) |
                                     (static_cast<uint32_t>(found) & ~(mask & unset)));
    }
    return found;
}

void serverKeyLabel(const Server& server, const uint8_t keyField[serverKeyField], char out[32]) {
    int32_t k = serverFindKey(server, keyField);
    if (k < 0) {
        formatInto(out, 32, "(not configured)");
    } else {
        formatInto(out, 32, "#%1", k + 1);
    }
}

void serverSortByRatio(ProgramRecord* programs, int32_t count) {
    if (count < 2) return;
    // The order of a bubble sort that swaps k and k - 1 when ratio(k) > ratio(k - 1): the
    // stable descending order, found on indices (insertion sort) and applied with one move per
    // record instead of one copy per swap.
    int16_t order[serverTableSize];
    float ratio[serverTableSize];
    for (int32_t i = 0; i < count; ++i) ratio[i] = winRatio(programs[i]);
    for (int32_t i = 0; i < count; ++i) {
        int32_t k = i;
        while (k > 0 && ratio[i] > ratio[order[k - 1]]) {
            order[k] = order[k - 1];
            --k;
        }
        order[k] = static_cast<int16_t>(i);
    }
    // Position i takes the record that stood at order[i]; cycles are followed with one
    // record held aside. The record on the stack is the one spare the sort needs.
    ProgramRecord held;
    for (int32_t i = 0; i < count; ++i) {
        if (order[i] == i) continue;
        held = programs[i];
        int32_t j = i;
        while (order[j] != i) {
            int32_t from = order[j];
            programs[j] = programs[from];
            order[j] = static_cast<int16_t>(j);
            j = from;
        }
        programs[j] = held;
        order[j] = static_cast<int16_t>(j);
    }
}

void serverDatabasePath(const Server& server, const char* name, char out[serverPathSize]) {
    formatInto(out, serverPathSize, "%1/%2", server.database, name);
}

bool serverWriteRecord(const Server& server, const char* key, ProgramRecord& record) {
    if (!serverKeyIsPlain(key)) return false;
    char path[serverPathSize];
    serverDatabasePath(server, key, path);
    record.seal();
    return fileReplaceDurably(path, record.bytes, programRecordSize);
}

bool serverReadRecord(const char* path, ProgramRecord& out) {
    FileContent content = fileReadWhole(path);
    bool ok = content.size == static_cast<int32_t>(programRecordSize);
    if (ok) {
        memoryMove(out.bytes, content.data, programRecordSize);
        ok = out.checksumRight();
    }
    fileContentFree(content);
    return ok;
}

int32_t serverListDatabase(const Server& server, char (*names)[260]) {
    return fileListEntriesChecked(server.database, serverTableSize, names, FileEntryFiles,
                                  nullptr);
}

void serverReportWriteFailure(Server& server, const char* what, const ProgramRecord& record,
                              const char* reason) {
    RecordText shown = serverShownText(record.name());
    serverLinef(server, ServerOutputLine, "%1 of %2 not written: %3\n", what, shown.text,
                reason != nullptr ? reason : fileLastFailure());
}

void serverSetKeyField(ProgramRecord& record, const char* name) {
    fillBytes(record.bytes + recordKeyOffset, 0, recordTextField);
    for (uint32_t i = 0; i < recordTextMax && name[i] != 0; ++i) {
        record.bytes[recordKeyOffset + i] = static_cast<uint8_t>(name[i]);
    }
}

void serverRecomputeChecksum(Server& server) {
    server.tableChecksum =
        byteSum(server.programs, static_cast<uint32_t>(server.programCount) * programRecordSize);
}

namespace {

// The new table of a reload is built here, aside from the one clients download, and copied over
// it in one step; one reload of the process at a time uses it.
ProgramRecord reloadTable[serverTableSize];
ThreadLock reloadLock;

// What the reload read, or why it keeps the table it has.
enum ReloadRead : int32_t { ReloadReadAll = 0, ReloadNoListing = 1, ReloadUnreadable = 2 };

// Reads the database into reloadTable, under databaseLock. A listing that fails, or a listed
// record that exists but cannot be opened (too few file descriptors), keeps the table as it is:
// clients would otherwise see programs vanish from the ranking.
ReloadRead readDatabase(Server& server, int32_t& count) {
    int32_t files = serverListDatabase(server, server.names);
    if (files < 0) return ReloadNoListing;
    count = 0;
    for (int32_t f = 0; f < files; ++f) {
        const char* name = server.names[f];
        // Hidden names are temporaries of interrupted writes, never keys.
        if (!serverKeyIsPlain(name)) continue;
        char path[serverPathSize];
        serverDatabasePath(server, name, path);
        ProgramRecord& slot = reloadTable[count];
        FileContent content = fileReadWhole(path);
        // A file that is there but cannot be opened (a file removed since the listing is
        // simply gone).
        if (content.data == nullptr && fileSizeOf(path) >= 0) return ReloadUnreadable;
        bool valid = content.size == static_cast<int32_t>(programRecordSize);
        if (valid) {
            memoryMove(slot.bytes, content.data, programRecordSize);
            valid = slot.checksumRight();
        }
        fileContentFree(content);
        if (!valid) continue;
        serverSetKeyField(slot, name);
        char label[32];
        serverKeyLabel(server, slot.bytes + recordKeyOffset, label);
        RecordText shown = serverShownText(slot.name());
        serverLinef(server, ServerConsoleLine, "load instance:%1 with key %2", shown.text, label);
        ++count;
    }
    return ReloadReadAll;
}

}  // namespace

void serverReload(Server& server) {
    serverLine(server, ServerOutputLine, "reload data\n");
    LockHold aside(reloadLock);
    // Publishes wait (they change the files and the table together); downloads do not: they
    // need tableLock only, which is held just for the copy below.
    LockHold database(server.databaseLock);
    int32_t count = 0;
    ReloadRead read = readDatabase(server, count);
    if (read != ReloadReadAll) {
        serverLinef(server, ServerOutputLine, "reload kept the table: %1\n",
                    read == ReloadNoListing ? fileLastFailure() : "a record cannot be opened");
        return;
    }
    serverSortByRatio(reloadTable, count);
    uint32_t checksum = byteSum(reloadTable, static_cast<uint32_t>(count) * programRecordSize);
    // Only holders of databaseLock change the table, so it is compared without tableLock.
    bool same = count == server.programCount &&
                memoryEqual(reloadTable, server.programs,
                            static_cast<int32_t>(static_cast<uint32_t>(count) * programRecordSize));
    LockHold table(server.tableLock);
    if (!same) {
        memoryMove(server.programs, reloadTable,
                   static_cast<int32_t>(static_cast<uint32_t>(count) * programRecordSize));
        server.programCount = count;
        ++server.tableGeneration;
    }
    server.tableChecksum = checksum;
}

bool serverStorePublished(Server& server, ProgramRecord& record) {
    LockHold database(server.databaseLock);
    int32_t index;
    {
        LockHold table(server.tableLock);
        index = findStored(server, record.bytes + recordKeyOffset);
        if (index < 0 && server.programCount >= serverTableSize) {
            serverReportWriteFailure(server, "publish", record, "the table is full");
            return false;
        }
        if (index >= 0) {
            record.setScore(server.programs[index].score());
        } else {
            record.setScore(0.0f);
            record.setBattles(0);
        }
    }
    RecordText key = record.key();
    if (!serverWriteRecord(server, key.text, record)) {
        serverReportWriteFailure(server, "publish", record);
        return false;
    }
    // Only the holders of databaseLock change the table, so index still names the program.
    LockHold table(server.tableLock);
    if (index >= 0) {
        server.programs[index] = record;
    } else {
        server.programs[server.programCount] = record;
        ++server.programCount;
        serverRecomputeChecksum(server);
    }
    return true;
}

void serverUpdateScores(Server& server) {
    if (server.runScore) {
        serverLine(server, ServerOutputLine, "update score\n");
        rewriteScores(server, false);
    }
    LockHold table(server.tableLock);
    serverRecomputeChecksum(server);
}

void serverClearScores(Server& server) {
    rewriteScores(server, true);
}

void serverConvertEarlier(Server& server) {
    int32_t files = serverListDatabase(server, server.names);
    for (int32_t f = 0; f < files; ++f) {
        const char* name = server.names[f];
        if (!serverKeyIsPlain(name)) continue;
        char path[serverPathSize];
        serverDatabasePath(server, name, path);
        if (fileSizeOf(path) != static_cast<int64_t>(earlierRecordSize)) continue;
        FileContent content = fileReadWhole(path);
        bool converted = content.size == static_cast<int32_t>(earlierRecordSize) &&
                         convertEarlierRecord(content.data, earlierRecordSize, *server.scratch);
        fileContentFree(content);
        if (!converted) continue;
        RecordText shown = serverShownText(server.scratch->name());
        serverLinef(server, ServerOutputLine, "transfer:%1\n", shown.text);
        LockHold database(server.databaseLock);
        if (!fileReplaceDurably(path, server.scratch->bytes, programRecordSize)) {
            serverReportWriteFailure(server, "transfer", *server.scratch);
        }
    }
}

void serverRemoveLeftovers(Server& server) {
    int32_t files = serverListDatabase(server, server.names);
    for (int32_t f = 0; f < files; ++f) {
        const char* name = server.names[f];
        int32_t length = stringLength(name);
        // Only what fileReplaceDurably leaves when the process dies before its rename.
        if (name[0] != '.' || length < 5 || !stringEqual(name + length - 4, ".tmp")) continue;
        char path[serverPathSize];
        serverDatabasePath(server, name, path);
        fileRemove(path);
    }
}
