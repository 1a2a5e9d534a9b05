#pragma once
// The scoring run: every stored program against every other one, headless, on the server's
// scoring thread(s); the results go back into the database. Also used by ortivex-cli
// tournament and the benchmark over records they loaded themselves.

#include <cstdint>

#include "contest/server_state.h"

// Starts a scoring run unless one is in progress; false when none was started.
bool serverStartScoring(Server& server);
// True while a scoring run of this server is in progress.
bool serverScoringInProgress(const Server& server);
// The scoring thread's body.
void serverScoringThread(void* user);

// One scoring run over records already loaded: seeds drawn from *seed (which becomes the final
// state), battles and wins counted for every pair i < j with i as side 1, on threads threads
// (1 ... scoringThreadsMax) with the same results for every count. pairResults, when not null,
// receives count * (count - 1) / 2 results in pair order. report is called for every pair in
// pair order (may be null). Used by the scoring run, ortivex-cli tournament and the benchmark.
// False when the regions cannot be had (another run in the process holds them).
struct ScoringReport {
    void (*pairDone)(void* context, int32_t i, int32_t j, int32_t result) = nullptr;
    void* context = nullptr;
};
// Battles 0, wins 0 and a random seed for every record: the successive states of the generator
// started at *seed, which becomes the final state.
void scoringAssignSeeds(ProgramRecord* records, int32_t count, uint64_t* seed);
// Plays every pair and counts battles and wins (after scoringAssignSeeds).
bool scoringPlayPairs(ProgramRecord* records, int32_t count, int32_t threads, int8_t* pairResults,
                      const ScoringReport& report);
// Both, as the scoring run does.
bool scoringPlayAll(ProgramRecord* records, int32_t count, uint64_t* seed, int32_t threads,
                    int8_t* pairResults, const ScoringReport& report);
