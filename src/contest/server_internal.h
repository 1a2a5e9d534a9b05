#pragma once
// What the server's files share among themselves: line output, database paths and the record
// writes. Not for users of the server.

#include <cstdint>

#include "contest/server.h"

constexpr int32_t serverPathSize = 320;

// Sends one line to the sink, under the server's sink lock.
void serverLine(Server& server, int32_t kind, const char* text);
// Formats a line with %1 ... placeholders and sends it. Texts that came from a client have
// their control bytes shown as '?', so a name cannot forge lines of its own.
template <class... A>
void serverLinef(Server& server, int32_t kind, const char* format, A... a) {
    char line[512];
    formatInto(line, sizeof line, format, a...);
    serverLine(server, kind, line);
}
// A text from a record made safe to show: at most 31 bytes, control bytes as '?'.
RecordText serverShownText(const RecordText& text);

// "database/<name>".
void serverDatabasePath(const Server& server, const char* name, char out[serverPathSize]);
// Seals the record and replaces its database file durably; false when the write failed.
bool serverWriteRecord(const Server& server, const char* key, ProgramRecord& record);
// Reads a valid record (59,508 bytes, right checksum) from a database file into out.
bool serverReadRecord(const char* path, ProgramRecord& out);
// Lists at most serverTableSize files of the database into names; their number.
int32_t serverListDatabase(const Server& server, char (*names)[260]);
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
// The scoring thread's body.
void serverScoringThread(void* user);

// The key line shown for a stored program: the configured key's position, never the key.
void serverKeyLabel(const Server& server, const uint8_t keyField[serverKeyField], char out[32]);
