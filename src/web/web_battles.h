#pragma once
// The battles the web plays: traces for the viewer and the results of a program's page, each
// played headless from the records as they are in the table. At most `running` battles are
// played at once (each on an 8 MiB region of its own); up to `waiting` more requests wait for
// a turn, and any beyond are refused at once (the caller answers 503 with Retry-After).
// Traces and results are cached by the two records' stored checksums and seeds, which fix the
// battle.
//
// Shared state: the caches, the regions and the counts, under one mutex; a battle itself runs
// outside it on the region its turn holds.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "battle/program_record.h"
#include "web/web_model.h"

struct WebBattleLimits {
    int32_t running = 2;
    int32_t waiting = 6;
    int32_t waitMs = 15000;      // a waiting request gives up after this
    int32_t cachedTraces = 64;   // traces kept
    int32_t resultBudgetMs = 8000;  // a program page plays missing results for at most this
};

enum class WebBattleStatus { Ok, Busy, Gone };

class WebBattles {
public:
    // copy fills a record (stripped) for a program of the snapshot; false when it changed.
    using CopyRecord = std::function<bool(const WebProgram&, ProgramRecord&)>;

    WebBattles(const WebBattleLimits& limits, CopyRecord copy);

    // The trace of major (side 1) against opponent.
    WebBattleStatus trace(const WebProgram& major, const WebProgram& opponent,
                          std::shared_ptr<const std::string>& out);
    // The program's results against every other program that played in the last scoring run,
    // in table order; complete is false when the budget ended first.
    WebBattleStatus results(const WebSnapshot& snapshot, const WebProgram& program,
                            std::vector<WebResult>& out, bool& complete);

    // Counts for the tests and the status line.
    int32_t battlesPlayed() const;

private:
    struct Key {
        uint32_t checksum1, seed1, checksum2, seed2;
        bool operator<(const Key& o) const;
    };
    struct Region {
        std::vector<uint8_t> bytes;
        bool busy = false;
    };
    // A turn: waits for a free region; -1 when refused or the wait ran out.
    int32_t takeTurn();
    void giveTurn(int32_t region);
    static Key keyOf(const WebProgram& a, const WebProgram& b);

    WebBattleLimits limits;
    CopyRecord copy;
    mutable std::mutex lock;
    std::condition_variable freed;
    std::vector<Region> regions;
    int32_t waitingNow = 0;
    int32_t played = 0;
    std::map<Key, std::shared_ptr<const std::string>> traces;
    std::list<Key> traceAge;  // oldest first
    std::map<Key, int32_t> outcomes;
};
