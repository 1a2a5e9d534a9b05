#pragma once
// Offline opponents: the sample programs in the client's "bots/" folder, offered by the battle
// page when the client table is empty (no server answered), so that a player can simulate
// without a server. The folder is read and every source built with the contest limits on first
// use; a source that does not build keeps its reason, and its record no program. The records
// keep their sources (a halted program's error can name its line). Frame thread only.

#include <cstdint>

#include "battle/program_record.h"

constexpr int32_t kOfflineBotCapacity = 32;
constexpr int32_t kOfflineReasonSize = 128;

// The number of offline programs; reads and builds "bots/*.qs" (sorted by name) on first use.
int32_t offlineBotCount();
// The records, kOfflineBotCapacity of them; the first offlineBotCount() are used.
ProgramRecord* offlineBotTable();
// Why entry k has no program, "" when it built.
const char* offlineBotReason(int32_t k);
// The source file of entry k as the player finds it ("bots/walker.qs"), "" outside the table.
const char* offlineBotFile(int32_t k);
// Forgets what was read, so that the next use reads the folder again.
void forgetOfflineBots();
