// The scoring run: every stored program plays every other one headless, on one thread or
// several. Each battle depends only on its two records, so the pairs may be played in any
// order on any thread; the results are counted and reported in pair order, which makes every
// thread count give the same table.
//
// Shared state: the process-wide scoring data below (the table, the regions, the results),
// held by one run at a time through scoringDataBusy.

#include "contest/server_scoring.h"

#include "battle/battle.h"
#include "contest/server_database.h"
#include "contest/server_log.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "runtime/byte_utils.h"
#include "runtime/random_state.h"

namespace {

constexpr int32_t maxPairs = serverTableSize * (serverTableSize - 1) / 2;
// The scoring threads' stacks, named so that the process's stack limit does not decide them.
constexpr uint32_t scoringStack = 0x800000;

// Outside the pools: the scoring table, one battle region per thread, the pair results.
ProgramRecord scoringTable[serverTableSize];
char scoringNames[serverTableSize][260];
alignas(64) uint8_t scoringRegions[scoringThreadsMax][scoringRegionSize];
std::atomic<int8_t> pairResult[maxPairs];
// Battles and wins are counted here while the workers read the records, and stored into the
// records once every worker has finished.
int32_t tallyBattles[serverTableSize];
int32_t tallyWins[serverTableSize];
std::atomic<int32_t> scoringDataBusy{0};
ProgramRecord scoringCurrent;  // the record on disk during a write-back
// Advanced by every run of the process: the frame thread adds the clock when a run is asked
// for, the run draws the seeds from it.
std::atomic<uint64_t> scoringSeed{0};

struct PairWork {
    ProgramRecord* records = nullptr;
    int32_t count = 0;
    int32_t pairs = 0;
    std::atomic<int32_t> next{0};
    const std::atomic<int32_t>* abort = nullptr;  // set: stop after the battles under way
    ThreadRecord workers[scoringThreadsMax];

    bool aborted() const { return abort != nullptr && abort->load() != 0; }
};

bool acquireScoringData() {
    int32_t expected = 0;
    return scoringDataBusy.compare_exchange_strong(expected, 1);
}

void releaseScoringData() {
    scoringDataBusy.store(0, std::memory_order_release);
}

// The pair (i, j) of pair index p in the order of i and then j.
void pairOf(int32_t p, int32_t count, int32_t& i, int32_t& j) {
    int32_t first = 0;
    i = 0;
    while (p >= first + (count - 1 - i)) {
        first += count - 1 - i;
        ++i;
    }
    j = i + 1 + (p - first);
}

int32_t playPair(MemoryPool& pool, const ProgramRecord* records, int32_t count, int32_t p) {
    int32_t i, j;
    pairOf(p, count, i, j);
    return runHeadlessBattle(&pool, records[i], records[j]);
}

struct WorkerStart {
    PairWork* work;
    int32_t index;
};
WorkerStart workerStarts[scoringThreadsMax];

void worker(void* user) {
    WorkerStart* start = static_cast<WorkerStart*>(user);
    PairWork* work = start->work;
    uint8_t* region = scoringRegions[start->index];
    MemoryPool::releaseRegion(region, scoringRegionSize);
    fillBytes(region, 0, static_cast<int32_t>(scoringRegionSize));
    MemoryPool pool;
    pool.create(region, scoringRegionSize);
    for (;;) {
        if (work->aborted()) return;
        int32_t p = work->next.fetch_add(1);
        if (p >= work->pairs) return;
        pairResult[p].store(static_cast<int8_t>(playPair(pool, work->records, work->count, p)),
                            std::memory_order_release);
    }
}

// Plays and counts with the scoring data held; false when abort stopped it first.
bool playPairsHeld(ProgramRecord* records, int32_t count, int32_t threads, int8_t* results,
                   const ScoringReport& report, const std::atomic<int32_t>* abort) {
    if (count < 2) return true;
    if (threads < 1) threads = 1;
    if (threads > scoringThreadsMax) threads = scoringThreadsMax;
    int32_t pairs = count * (count - 1) / 2;
    static PairWork work;
    work.records = records;
    work.count = count;
    work.pairs = pairs;
    work.abort = abort;
    work.next.store(0);
    for (int32_t p = 0; p < pairs; ++p) pairResult[p].store(-1, std::memory_order_relaxed);
    int32_t started = 0;
    if (threads > 1) {
        for (int32_t t = 0; t < threads; ++t) {
            workerStarts[t] = WorkerStart{&work, t};
            ThreadRecord& thread = work.workers[t];
            thread.body = worker;
            thread.user = &workerStarts[t];
            thread.stackSize = scoringStack;
            if (!threadStartJoinable(thread)) break;
            ++started;
        }
    }
    // One thread: this one plays each pair just before counting it.
    MemoryPool pool;
    if (started == 0) {
        MemoryPool::releaseRegion(scoringRegions[0], scoringRegionSize);
        fillBytes(scoringRegions[0], 0, static_cast<int32_t>(scoringRegionSize));
        pool.create(scoringRegions[0], scoringRegionSize);
    }
    for (int32_t k = 0; k < count; ++k) {
        tallyBattles[k] = records[k].battles();
        tallyWins[k] = records[k].wins();
    }
    bool complete = true;
    int32_t i = 0;
    int32_t j = 1;
    for (int32_t p = 0; p < pairs && complete; ++p) {
        int8_t result;
        if (started == 0) {
            if (work.aborted()) {
                complete = false;
                break;
            }
            result = static_cast<int8_t>(playPair(pool, records, count, p));
        } else {
            while ((result = pairResult[p].load(std::memory_order_acquire)) < 0) {
                if (work.aborted()) {
                    complete = false;
                    break;
                }
                sleepMilliseconds(1);
            }
            if (!complete) break;
        }
        // A battle that cannot be set up counts as played by both, without a win.
        ++tallyBattles[i];
        ++tallyBattles[j];
        if (result == BattleSide1) ++tallyWins[i];
        if (result == BattleSide2) ++tallyWins[j];
        if (results != nullptr) results[p] = result;
        if (report.pairDone != nullptr) report.pairDone(report.context, i, j, result);
        if (++j == count) {
            ++i;
            j = i + 1;
        }
    }
    for (int32_t t = 0; t < started; ++t) threadJoin(work.workers[t]);
    for (int32_t k = 0; k < count; ++k) {
        records[k].setBattles(tallyBattles[k]);
        records[k].setWins(tallyWins[k]);
    }
    return complete;
}

void reportPair(void* context, int32_t i, int32_t j, int32_t) {
    serverLinef(*static_cast<Server*>(context), ServerOutputLine, "players %1-%2 data up-to-date\n",
                i, j);
}

// Writes back battles, wins and random seed into the record as it is now on disk, so that a
// program published during the run keeps its new source and image.
void writeBack(Server& server, ProgramRecord& scored, const char* name) {
    char path[serverPathSize];
    serverDatabasePath(server, name, path);
    LockHold database(server.databaseLock);
    ProgramRecord* current = &scoringCurrent;
    if (serverReadRecord(path, *current)) {
        current->setBattles(scored.battles());
        current->setWins(scored.wins());
        current->setSeed(scored.seed());
        if (!serverWriteRecord(server, name, *current)) {
            serverReportWriteFailure(server, "write-back", *current);
        }
    } else if (!serverWriteRecord(server, name, scored)) {
        serverReportWriteFailure(server, "write-back", scored);
    }
}

}  // namespace

void scoringAssignSeeds(ProgramRecord* records, int32_t count, uint64_t* seed) {
    uint64_t state = *seed;
    for (int32_t i = 0; i < count; ++i) {
        records[i].setBattles(0);
        records[i].setWins(0);
        state = randomStep(state);
        records[i].setSeed(static_cast<uint32_t>(state));
    }
    *seed = state;
}

bool scoringPlayPairs(ProgramRecord* records, int32_t count, int32_t threads, int8_t* pairResults,
                      const ScoringReport& report) {
    if (count > serverTableSize) return false;
    if (!acquireScoringData()) return false;
    bool ok = playPairsHeld(records, count, threads, pairResults, report, nullptr);
    releaseScoringData();
    return ok;
}

bool scoringPlayAll(ProgramRecord* records, int32_t count, uint64_t* seed, int32_t threads,
                    int8_t* pairResults, const ScoringReport& report) {
    scoringAssignSeeds(records, count, seed);
    return scoringPlayPairs(records, count, threads, pairResults, report);
}

bool serverStartScoring(Server& server) {
    CalendarTime now = utcCalendarTime();
    scoringSeed.fetch_add(static_cast<uint64_t>(now.second) + static_cast<uint64_t>(now.hour) +
                          clockMilliseconds());
    int32_t expected = 0;
    if (!server.scoringBusy.compare_exchange_strong(expected, 1)) return false;
    // The last run's thread has ended its work; joining it gives back its stack.
    threadJoin(server.scoringThread);
    server.scoringThread.body = serverScoringThread;
    server.scoringThread.user = &server;
    server.scoringThread.stackSize = scoringStack;
    if (!threadStartJoinable(server.scoringThread)) {
        server.scoringBusy.store(0);
        server.scoringWanted.store(1);
        return false;
    }
    return true;
}

bool serverScoringInProgress(const Server& server) {
    return server.scoringBusy.load() != 0;
}

void serverScoringThread(void* user) {
    Server& server = *static_cast<Server*>(user);
    if (!acquireScoringData()) {
        // Another server of this process is scoring; this one tries again next time.
        server.scoringWanted.store(1);
        server.scoringBusy.store(0);
        return;
    }
    int32_t files = serverListDatabase(server, scoringNames);
    int32_t count = 0;
    for (int32_t f = 0; f < files; ++f) {
        const char* name = scoringNames[f];
        if (!serverKeyIsPlain(name)) continue;
        char path[serverPathSize];
        serverDatabasePath(server, name, path);
        if (!serverReadRecord(path, scoringTable[count])) continue;
        serverSetKeyField(scoringTable[count], name);
        ++count;
    }
    uint64_t seed = scoringSeed.load();
    scoringAssignSeeds(scoringTable, count, &seed);
    scoringSeed.store(seed);
    serverLine(server, ServerOutputLine, "players data up-to-date\n");
    ScoringReport report;
    report.pairDone = reportPair;
    report.context = &server;
    // A server that is being stopped ends its run after the battles under way and keeps the
    // records of the last complete run.
    if (playPairsHeld(scoringTable, count, server.scoringThreads, nullptr, report,
                      &server.stopping)) {
        for (int32_t i = 0; i < count; ++i) {
            RecordText key = scoringTable[i].key();
            writeBack(server, scoringTable[i], key.text);
        }
    }
    releaseScoringData();
    server.scoringRuns.fetch_add(1);
    server.scoringBusy.store(0, std::memory_order_release);
}
