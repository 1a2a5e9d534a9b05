// Traces and results: turns on the battle regions, the caches, the plays.

#include "web/web_battles.h"

#include <chrono>

#include "battle/battle.h"
#include "web/web_trace.h"

namespace {

using Clock = std::chrono::steady_clock;
// 1,048,576 entries; a thousand programs make 499,500 pairs, so a full contest fits about twice
// over.
constexpr size_t maxOutcomes = 1u << 20;

// Lays a new pool over a region's bytes for one battle. The vector must outlive this object and
// must not be resized meanwhile, and its size must fit in 32 bits.
struct PoolOver {
    MemoryPool pool;
    explicit PoolOver(std::vector<uint8_t>& bytes) {
        pool.create(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
};

}  // namespace

// Compares field by field, the first difference deciding. All four fields must take part, or two
// different battles would share a cache entry. Swapping the two programs gives a different key,
// since sides matter.
bool WebBattles::Key::operator<(const Key& o) const {
    if (checksum1 != o.checksum1) return checksum1 < o.checksum1;
    if (seed1 != o.seed1) return seed1 < o.seed1;
    if (checksum2 != o.checksum2) return checksum2 < o.checksum2;
    return seed2 < o.seed2;
}

WebBattles::WebBattles(const WebBattleLimits& given, CopyRecord copyRecord)
    : limits(given), copy(std::move(copyRecord)) {
    // Without at least one region no turn could ever be granted.
    if (limits.running < 1) limits.running = 1;
    if (limits.waiting < 0) limits.waiting = 0;
    regions.resize(static_cast<size_t>(limits.running));
}

WebBattles::Key WebBattles::keyOf(const WebProgram& a, const WebProgram& b) {
    return Key{a.checksum, a.seed, b.checksum, b.seed};
}

// Returns the index of a region now reserved for the caller, or -1 when the queue is full or the
// wait runs out. Every index obtained must be handed back through giveTurn. With 2 running and 3
// waiting, a sixth caller is refused at once.
int32_t WebBattles::takeTurn() {
    std::unique_lock<std::mutex> hold(lock);
    // Reads the busy flags, so the lock must be held whenever this runs.
    auto freeRegion = [this]() -> int32_t {
        for (size_t i = 0; i < regions.size(); ++i) {
            if (!regions[i].busy) return static_cast<int32_t>(i);
        }
        return -1;
    };
    int32_t r = freeRegion();
    if (r < 0) {
        if (waitingNow >= limits.waiting) return -1;
        ++waitingNow;
        // The mutex is released while waiting and held again when the condition is tested. The
        // test stores the index in r, so the region found cannot be taken by another thread before
        // it is marked busy.
        freed.wait_for(hold, std::chrono::milliseconds(limits.waitMs),
                       [&] { return (r = freeRegion()) >= 0; });
        --waitingNow;
        if (r < 0) return -1;
    }
    Region& region = regions[static_cast<size_t>(r)];
    region.busy = true;
    // The first turn on a region makes its 8 MiB; it is kept for the next ones.
    if (region.bytes.empty()) region.bytes.assign(headlessBattlePoolSize, 0);
    return r;
}

void WebBattles::giveTurn(int32_t r) {
    {
        std::lock_guard<std::mutex> hold(lock);
        regions[static_cast<size_t>(r)].busy = false;
    }
    // One region came free, so one waiter is woken, after the lock is released so that it need not
    // block on it.
    freed.notify_one();
}

// Answers from the cache if possible, otherwise plays the battle without holding the lock. Two
// simultaneous requests for the same pair may therefore both play it; the first stored text stays
// in the cache and each caller receives a valid one.
WebBattleStatus WebBattles::trace(const WebProgram& major, const WebProgram& opponent,
                                  std::shared_ptr<const std::string>& out) {
    const Key key = keyOf(major, opponent);
    {
        std::lock_guard<std::mutex> hold(lock);
        auto it = traces.find(key);
        if (it != traces.end()) {
            out = it->second;
            return WebBattleStatus::Ok;
        }
    }
    ProgramRecord a, b;
    // Copying comes before the turn, so a program that is gone never occupies a region.
    if (!copy(major, a) || !copy(opponent, b)) return WebBattleStatus::Gone;
    const int32_t r = takeTurn();
    if (r < 0) return WebBattleStatus::Busy;
    TraceOutcome outcome;
    {
        PoolOver over(regions[static_cast<size_t>(r)].bytes);
        outcome = playTracedBattle(over.pool, a, b, true);
    }
    // giveTurn locks the same mutex, so it must run before the lock below is taken; the other
    // order would deadlock.
    giveTurn(r);
    auto made = std::make_shared<const std::string>(std::move(outcome.json));
    std::lock_guard<std::mutex> hold(lock);
    ++played;
    outcomes[key] = outcome.result;
    // The age list grows only for a new key, which keeps it in step with the map. With a limit of
    // 2, a third trace evicts the one stored first, however recently it was read. Callers still
    // holding an evicted text keep it alive through their shared pointer.
    if (traces.emplace(key, made).second) {
        traceAge.push_back(key);
        while (static_cast<int32_t>(traceAge.size()) > limits.cachedTraces) {
            traces.erase(traceAge.front());
            traceAge.pop_front();
        }
    }
    out = made;
    return WebBattleStatus::Ok;
}

// Collects the program's result against every other scored program, playing the pairs not yet
// cached. On Gone or Busy, out keeps the results gathered so far.
WebBattleStatus WebBattles::results(const WebSnapshot& snapshot, const WebProgram& program,
                                    std::vector<WebResult>& out, bool& complete) {
    out.clear();
    complete = true;
    if (program.scoringOrder < 0 || program.battles == 0) return WebBattleStatus::Ok;
    struct Want {
        const WebProgram* one;
        const WebProgram* two;
        int32_t side;
    };
    std::vector<Want> wanted;
    for (const WebProgram& other : snapshot.programs) {
        // The program is recognised by address, so it must be an element of this snapshot and not
        // a copy.
        if (&other == &program || other.scoringOrder < 0 || other.battles == 0) continue;
        // The lower scoring order takes side 1, so both programs' pages ask for the same key. With
        // orders 3 and 7, the page of 7 wants the battle 3 against 7, seen from side 2.
        const bool first = program.scoringOrder < other.scoringOrder;
        wanted.push_back(first ? Want{&program, &other, 1} : Want{&other, &program, 2});
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits.resultBudgetMs);
    int32_t r = -1;
    WebBattleStatus status = WebBattleStatus::Ok;
    for (const Want& w : wanted) {
        const Key key = keyOf(*w.one, *w.two);
        int32_t result = -1;
        {
            std::lock_guard<std::mutex> hold(lock);
            auto it = outcomes.find(key);
            if (it != outcomes.end()) result = it->second;
        }
        if (result < 0) {
            // The time limit stops new battles but not one under way. The loop goes on rather than
            // ending, because later pairs may already be cached and cost nothing.
            if (Clock::now() >= deadline) {
                complete = false;
                continue;
            }
            ProgramRecord a, b;
            if (!copy(*w.one, a) || !copy(*w.two, b)) {
                status = WebBattleStatus::Gone;
                break;
            }
            // A turn is taken at the first pair that must be played and kept for the rest, so a
            // fully cached answer never waits for a region.
            if (r < 0 && (r = takeTurn()) < 0) {
                status = WebBattleStatus::Busy;
                break;
            }
            PoolOver over(regions[static_cast<size_t>(r)].bytes);
            result = playHeadlessBattle(&over.pool, a, b).result;
            std::lock_guard<std::mutex> hold(lock);
            ++played;
            // The cache of results is bounded: a contest of a thousand programs has half a
            // million pairs; past that the oldest run's entries go with the rest.
            if (outcomes.size() >= maxOutcomes) outcomes.clear();
            outcomes[key] = result;
        }
        WebResult entry;
        // Points into the snapshot, which must outlive the results.
        entry.opponent = w.side == 1 ? w.two : w.one;
        entry.side = w.side;
        entry.result = result;
        out.push_back(entry);
    }
    // Both breaks above lead here; a return from inside the loop would leave the region busy for
    // good.
    if (r >= 0) giveTurn(r);
    return status;
}

// Counts battles actually played, traced or not; answers from the caches do not raise it.
int32_t WebBattles::battlesPlayed() const {
    std::lock_guard<std::mutex> hold(lock);
    return played;
}
