#pragma once
// Read-only views of the server's program table for the web pages and the JSON API: what may
// be shown of each stored program (never its key or its source), each program named by an id
// made from its key with the web's secret, all read under tableLock as an exchange reads the
// table. Used by src/web; the server itself never calls these.

#include <cstdint>

#include "battle/program_record.h"
#include "contest/server_state.h"

constexpr int32_t serverSecretSize = 16;
constexpr int32_t serverProgramIdSize = 17;  // 16 hex digits and the terminator

// One stored program as the web may see it during a visit.
struct ServerProgramView {
    int32_t place = 0;                  // table position, from 0
    char id[serverProgramIdSize] = {};  // see serverProgramId
    RecordText name = {};
    RecordText author = {};
    const uint8_t* picture = nullptr;  // recordPictureBytes; valid during the visit only
    int32_t battles = 0;
    int32_t wins = 0;
    float score = 0.0f;
    uint32_t seed = 0;
    uint32_t checksum = 0;  // the record's stored checksum
    // The program's position in the order the scoring run takes the database files (the side
    // it played: the earlier of two is side 1); -1 when its file is not among them.
    int32_t scoringOrder = -1;
};

struct ServerTableVisitor {
    void (*program)(void* context, const ServerProgramView& view) = nullptr;
    void* context = nullptr;
};

// What the status answer shows.
struct ServerStatusView {
    int32_t programs = 0;
    int64_t exchanges = 0;
    bool scoring = false;
    int32_t scoringRuns = 0;
    uint32_t tableChecksum = 0;
};

// The id of the program with this key field: the first 8 bytes of an AES-128 CBC-MAC of the
// 32-byte field under the secret, as 16 lowercase hex digits. Without the secret it says
// nothing of the key, and it stays the same while the key and the secret do.
void serverProgramId(const uint8_t secret[serverSecretSize], const uint8_t keyField[serverKeyField],
                     char out[serverProgramIdSize]);

// A number that changes whenever the table does: its count, its checksum and every record's
// stored checksum (a replaced record has a new one). Under tableLock.
uint32_t serverTableSignature(Server& server);

// Calls visitor for every stored program in table order under tableLock, after listing the
// database (into names: serverTableSize entries of 260 bytes, the caller's) for the scoring
// order. Returns the number of programs visited.
int32_t serverVisitTable(Server& server, const uint8_t secret[serverSecretSize],
                         char (*names)[260], const ServerTableVisitor& visitor);

// Copies the record at place, stripped of key and source as a client gets it, when it still
// has this stored checksum; false otherwise (the table changed).
bool serverCopyForBattle(Server& server, int32_t place, uint32_t checksum, ProgramRecord& out);

// The counts of the status answer, under tableLock.
ServerStatusView serverStatusOf(Server& server);
