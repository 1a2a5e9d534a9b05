#pragma once
// The server's database: one record file per publish key in "database", the reload that
// rebuilds the program table from them, stores of published programs, the score update, the
// start-up conversion and the key rules. Used by the server's start and timers, its exchanges
// and its scoring run; it calls none of them.

#include <cstdint>

#include "contest/server_state.h"

constexpr int32_t serverPathSize = 320;

// Reload: builds the table anew from the database files, sorted by win ratio, aside from the one
// clients download, and copies it over that one under tableLock (a download underway then
// ends cleanly). A listing that fails keeps the table as it is.
void serverReload(Server& server);
// The 30-minute score update.
void serverUpdateScores(Server& server);

// "database/<name>".
void serverDatabasePath(const Server& server, const char* name, char out[serverPathSize]);
// Seals the record and replaces its database file durably; false when the write failed.
bool serverWriteRecord(const Server& server, const char* key, ProgramRecord& record);
// Reads a valid record (59,508 bytes, right checksum) from a database file into out.
bool serverReadRecord(const char* path, ProgramRecord& out);
// Lists at most serverTableSize files of the database into names; their number, -1 when the
// directory cannot be listed.
int32_t serverListDatabase(const Server& server, char (*names)[260]);
// The one line of a failed write of a record: what was written, the program's name (never
// its key) and the reason (the file system's last failure of this thread when null).
void serverReportWriteFailure(Server& server, const char* what, const ProgramRecord& record,
                              const char* reason = nullptr);
// Sets a record's key field to the file name (at most 31 bytes, zero-padded).
void serverSetKeyField(ProgramRecord& record, const char* name);
// Recomputes the table checksum; the caller holds tableLock.
void serverRecomputeChecksum(Server& server);
// Stores a published, built record: replaces the program with its key (keeping the score) or
// appends it, writes its file. False when the table is full or the file could not be written;
// nothing is then changed.
bool serverStorePublished(Server& server, ProgramRecord& record);
// Start-up work on the database: earlier-format conversion, leftovers of interrupted writes,
// the score reset.
void serverConvertEarlier(Server& server);
void serverRemoveLeftovers(Server& server);
void serverClearScores(Server& server);

// Plain key rule of the database file names: 1 to 31 bytes, no '/' or '\\', not "." or "..",
// no leading dot, no control bytes.
bool serverKeyIsPlain(const char* key);
// Constant-time comparison of a received key field (32 bytes) with the configured keys;
// the index of the matching key, or -1.
int32_t serverFindKey(const Server& server, const uint8_t keyField[serverKeyField]);
// The key line shown for a stored program: the configured key's position, never the key.
void serverKeyLabel(const Server& server, const uint8_t keyField[serverKeyField], char out[32]);

// Win-ratio order of the reload: a stable bubble sort, highest ratio first.
void serverSortByRatio(ProgramRecord* programs, int32_t count);
