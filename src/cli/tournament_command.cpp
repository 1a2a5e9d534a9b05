// ortivex-cli tournament FILE... [-j N] [--seed N] [--pairs]: every program against every
// other one as the server's scoring run plays them (random seeds drawn from the scoring seed,
// every pair i < j with i as side 1, headless), then the table in the order of the server's
// reload: by win ratio, highest first, equal ratios keeping their order. The battles are
// shared among N threads, each with its own battle pool; the output is the same for every N.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "battle/battle.h"
#include "cli/command.h"
#include "cli/pool_region.h"
#include "cli/program_input.h"
#include "cli/value_text.h"
#include "platform/process.h"
#include "runtime/random_state.h"

namespace {

struct Pair {
    int32_t i;
    int32_t j;
    std::atomic<int32_t> result{0};
};

struct Standing {
    std::string name;
    int32_t wins = 0;
    int32_t battles = 0;
    float ratio() const {
        return battles == 0 ? 0.0f : static_cast<float>(wins) / static_cast<float>(battles);
    }
};

// Plays pairs taken from the shared counter until none is left.
void playPairs(const std::vector<std::shared_ptr<ProgramRecord>>& records, std::vector<Pair>& pairs,
               std::atomic<size_t>& next, std::atomic<size_t>& done) {
    PoolRegion owner;
    const bool havePool = owner.create(headlessBattlePoolSize);
    for (;;) {
        const size_t k = next.fetch_add(1);
        if (k >= pairs.size()) return;
        Pair& p = pairs[k];
        // A battle that cannot be set up counts as played, without a win.
        const int32_t result =
            havePool ? runHeadlessBattle(&owner.pool, *records[static_cast<size_t>(p.i)],
                                         *records[static_cast<size_t>(p.j)])
                     : BattleNone;
        p.result.store(result);
        done.fetch_add(1);
    }
}

// One line, rewritten in place: the bar, battles done of all, battles per second since the
// start and the time left at that rate.
void showProgress(size_t done, size_t total, double seconds) {
    constexpr int width = 30;
    const int filled = total == 0 ? width : static_cast<int>(done * width / total);
    const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    char left[32] = "--:--";
    if (rate > 0.0) {
        const long remaining = static_cast<long>(static_cast<double>(total - done) / rate + 0.5);
        std::snprintf(left, sizeof left, "%ld:%02ld", remaining / 60, remaining % 60);
    }
    std::fprintf(stderr, "\r[%s%s] %zu/%zu battles  %.1f/s  %s left \x1b[K",
                 std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(width - filled), ' ').c_str(), done, total, rate,
                 left);
    std::fflush(stderr);
}

int runTournament(CliArgs& args) {
    long long threads = static_cast<long long>(std::thread::hardware_concurrency());
    const bool haveThreads = args.intOption("-j", threads);
    long long seed = 0;
    args.intOption("--seed", seed);
    const bool listPairs = args.flag("--pairs");
    if (!haveThreads && threads <= 0) threads = 1;
    if (args.bad || threads <= 0 || threads > 1024 || seed < 0 || !args.positional(1, 4096)) {
        return cliUsageError("tournament");
    }

    std::vector<std::shared_ptr<ProgramRecord>> records;
    std::vector<Standing> table;
    for (const std::string& path : args.words) {
        ProgramInput input;
        int status = ExitOk;
        if (!loadProgramSide(path, 0, input, status)) return status;
        records.push_back(input.record);
        const RecordText name = input.record->name();
        table.push_back(Standing{name.text, 0, 0});
    }
    // Every program's seed is the next state of the generator started at the scoring seed.
    uint64_t state = static_cast<uint64_t>(seed);
    for (auto& record : records) {
        state = randomStep(state);
        record->setSeed(static_cast<uint32_t>(state));
    }

    const int32_t n = static_cast<int32_t>(records.size());
    std::vector<Pair> pairs(static_cast<size_t>(n) * static_cast<size_t>(n - 1) / 2);
    size_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            pairs[k].i = i;
            pairs[k].j = j;
            ++k;
        }
    }
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    const size_t workers =
        std::min<size_t>(static_cast<size_t>(threads), std::max<size_t>(pairs.size(), 1));
    std::vector<std::thread> pool;
    for (size_t w = 0; w < workers; ++w) {
        pool.emplace_back(playPairs, std::cref(records), std::ref(pairs), std::ref(next),
                          std::ref(done));
    }
    // The progress line only on a terminal: a redirected standard error stays as quiet as the
    // contract's standard output.
    const bool progress = processStandardErrorIsTerminal();
    const auto started = std::chrono::steady_clock::now();
    auto seconds = [&started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    if (progress) {
        while (done.load() < pairs.size()) {
            showProgress(done.load(), pairs.size(), seconds());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    for (std::thread& t : pool) t.join();
    if (progress) {
        showProgress(pairs.size(), pairs.size(), seconds());
        std::fputc('\n', stderr);
    }

    for (const Pair& p : pairs) {
        const int32_t result = p.result.load();
        if (listPairs) std::printf("pair %d %d result %d\n", p.i, p.j, result);
        Standing& a = table[static_cast<size_t>(p.i)];
        Standing& b = table[static_cast<size_t>(p.j)];
        ++a.battles;
        ++b.battles;
        if (result == BattleSide1) ++a.wins;
        if (result == BattleSide2) ++b.wins;
    }
    // The reload's bubble sort: for each i, from the last index down to i + 1, a higher ratio
    // moves up; equal ratios keep their order.
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = n - 1; j > i; --j) {
            if (table[static_cast<size_t>(j)].ratio() > table[static_cast<size_t>(j - 1)].ratio()) {
                std::swap(table[static_cast<size_t>(j)], table[static_cast<size_t>(j - 1)]);
            }
        }
    }
    for (int32_t r = 0; r < n; ++r) {
        const Standing& s = table[static_cast<size_t>(r)];
        std::printf("%d %s wins %d battles %d ratio %.6f\n", r + 1,
                    quotedText(s.name.data(), s.name.size()).c_str(), s.wins, s.battles,
                    static_cast<double>(s.ratio()));
    }
    return ExitOk;
}

CliRegistration tournamentCommand{
    "tournament", "tournament FILE... [-j N] [--seed N] [--pairs]",
    "Plays every program against every other one as the server's scoring run does.", runTournament,
    "FILE: sources, images or records as for battle, in the order given.\n"
    "\n"
    "options:\n"
    "  -j N       play on N threads (default: every processor); the output is the same\n"
    "  --seed N   the scoring seed from which every program's random seed is drawn\n"
    "             (default 0)\n"
    "  --pairs    first one line per battle: pair I J result R\n"
    "\n"
    "Every pair I < J is played with I as side 1. Then the table by win ratio, highest\n"
    "first, equal ratios in the order given:\n"
    "  RANK \"NAME\" wins W battles B ratio R\n"};

}  // namespace
