// The web's views of the program table: ids, the table's signature, visits, battle copies and
// the status counts, each under tableLock.

#include "contest/server_table_view.h"

#include "contest/server_database.h"
#include "contest/server_scoring.h"
#include "platform/file_system.h"
#include "runtime/aes.h"
#include "runtime/byte_utils.h"

// Makes program ids from key fields and reads the program table for callers that must not hold on
// to it. The table readers return early while there is no table, then keep tableLock until they
// return. A visit gives each program's place and stored checksum; serverCopyForBattle takes that
// pair later and refuses it if the table has moved on in between.
void serverProgramId(const uint8_t secret[serverSecretSize], const uint8_t keyField[serverKeyField],
                     char out[serverProgramIdSize]) {
    AesContext aes;
    aes.setKey128(secret);
    // CBC-MAC over the fixed 32-byte field: two blocks, the second chained to the first.
    uint8_t block[16];
    aes.encryptBlock(keyField, block);
    for (int32_t i = 0; i < 16; ++i) block[i] ^= keyField[16 + i];
    aes.encryptBlock(block, block);
    static const char digits[] = "0123456789abcdef";
    // Half of the 16 MAC bytes become the id, high digit first: a byte 0x3A gives "3a".
    for (int32_t i = 0; i < 8; ++i) {
        out[2 * i] = digits[block[i] >> 4];
        out[2 * i + 1] = digits[block[i] & 15];
    }
    out[16] = 0;
    fillBytes(block, 0, 16);
}

uint32_t serverTableSignature(Server& server) {
    if (server.programs == nullptr) return 0;
    LockHold table(server.tableLock);
    uint32_t h = 2166136261u;
    // FNV-1a, fed the low byte of each value first. The hash depends on order, so two records with
    // different checksums that swap places change it too.
    auto mix = [&h](uint32_t v) {
        for (int32_t i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 16777619u;
        }
    };
    mix(static_cast<uint32_t>(server.programCount));
    mix(server.tableChecksum);
    for (int32_t i = 0; i < server.programCount; ++i) mix(server.programs[i].storedChecksum());
    return h;
}

namespace {

// Keeps, in listing order, the names the scoring run would take: plain names of files of a
// record's size. Their number.
int32_t scoringNames(Server& server, char (*names)[260]) {
    int32_t files = serverListDatabase(server, names);
    int32_t kept = 0;
    for (int32_t f = 0; f < files; ++f) {
        if (!serverKeyIsPlain(names[f])) continue;
        char path[serverPathSize];
        serverDatabasePath(server, names[f], path);
        if (fileSizeOf(path) != static_cast<int64_t>(programRecordSize)) continue;
        // Closes the gaps in place; kept never passes f, so no name is overwritten before it is
        // read. With entry 1 of 0, 1, 2 skipped, entry 2 moves to 1.
        if (kept != f) memoryMove(names[kept], names[f], 260);
        ++kept;
    }
    return kept;
}

}  // namespace

int32_t serverVisitTable(Server& server, const uint8_t secret[serverSecretSize],
                         char (*names)[260], const ServerTableVisitor& visitor) {
    if (server.programs == nullptr || visitor.program == nullptr) return 0;
    // The file system work comes before tableLock, so the table's other users do not wait for it.
    // Without names nothing is listed and every scoringOrder stays -1.
    const int32_t listed = names != nullptr ? scoringNames(server, names) : 0;
    LockHold table(server.tableLock);
    for (int32_t i = 0; i < server.programCount; ++i) {
        const ProgramRecord& record = server.programs[i];
        ServerProgramView view;
        view.place = i;
        serverProgramId(secret, record.bytes + recordKeyOffset, view.id);
        view.name = record.name();
        view.author = record.author();
        view.picture = record.picture();
        view.battles = record.battles();
        view.wins = record.wins();
        view.score = record.score();
        view.seed = record.seed();
        view.checksum = record.storedChecksum();
        const RecordText key = record.key();
        for (int32_t f = 0; f < listed; ++f) {
            if (stringEqual(names[f], key.text)) {
                view.scoringOrder = f;
                break;
            }
        }
        // Runs with tableLock held: a slow visitor delays everyone who needs the table.
        visitor.program(visitor.context, view);
    }
    return server.programCount;
}

bool serverCopyForBattle(Server& server, int32_t place, uint32_t checksum, ProgramRecord& out) {
    if (server.programs == nullptr) return false;
    LockHold table(server.tableLock);
    if (place < 0 || place >= server.programCount) return false;
    // A reload may have put another program at this place. On refusal out is left untouched.
    if (server.programs[place].storedChecksum() != checksum) return false;
    out = server.programs[place];
    // Strips the copy only; the table's record keeps its key and source.
    out.stripForClient();
    return true;
}

ServerStatusView serverStatusOf(Server& server) {
    ServerStatusView status;
    // These atomics need no lock and are filled in even without a table.
    status.exchanges = server.exchanges.load();
    status.scoring = serverScoringInProgress(server);
    status.scoringRuns = server.scoringRuns.load();
    if (server.programs == nullptr) return status;
    LockHold table(server.tableLock);
    status.programs = server.programCount;
    status.tableChecksum = server.tableChecksum;
    return status;
}
