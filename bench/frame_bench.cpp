// Whole frames of the game on the battle page with a battle running: the frame loop's update,
// clear and render of the full object tree (menu bar, every page, the battle page's world,
// list and texts), without presentation. The application is initialised as start-up does, in a
// play directory of its own, with the four sample bots in the client table; the major program
// fights one of them. Reported as frames per second on one core, at speed 1 with 2 ms frames
// (about one world step every 25 frames) and at speed 20 (about one step per frame).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "battle/program_record.h"
#include "game/application.h"
#include "game/battle_page.h"
#include "game/sync_object.h"
#include "platform/frame_loop.h"
#include "script/compiler/build_pipeline.h"
#include "ui/ui_object.h"

namespace {

namespace fs = std::filesystem;

fs::path executableDirectory() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool botRecord(ProgramRecord& record, const fs::path& source, const char* name) {
    record.clear();
    std::string text = readText(source);
    static std::vector<uint8_t> region(recordBuildPoolSize);
    std::fill(region.begin(), region.end(), 0);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    BuildJob job;
    RecordBuild build =
        buildRecordProgram(record, text.c_str(), static_cast<uint32_t>(text.size()), pool, job);
    record.setName(name);
    record.setAuthor("Ortivex samples");
    return build.outcome == RecordBuilt;
}

// The one application of the benchmark, initialised once.
struct Game {
    Application* app = nullptr;
    FrameLoop loop;
    bool ready = false;
    std::string failure;

    Game() {
        fs::path bin = executableDirectory();
        fs::path dir =
            fs::temp_directory_path() / ("ortivex-frame-bench-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "database");
        fs::copy(bin / "assets", dir / "assets", fs::copy_options::recursive);
        std::ofstream(dir / "assets/config.json")
            << R"({"server": {"enable": false, "ip": "127.0.0.1", "listen": 9, "version": "ortivex 1.0"}})";
        fs::current_path(dir);
        app = new Application;
        std::snprintf(app->executableDirectory, sizeof app->executableDirectory, "%s", dir.c_str());
        if (!initialiseApplication(*app)) {
            failure = "application initialisation failed";
            return;
        }
        // The synchronisation has no server here; it stays out of the frames measured.
        app->clientSync->active = 0;
        // The sample bots of the source tree: build/<config>/bin is three levels below it.
        const char* sourceDir = std::getenv("ORTIVEX_SOURCE_DIR");
        fs::path bots = sourceDir != nullptr ? fs::path(sourceDir) / "bots" : bin / "../../../bots";
        const char* names[] = {"hunter", "walker", "defender", "painter"};
        for (int i = 0; i < 4; ++i) {
            if (!botRecord(clientProgramTable()[i], bots / (std::string(names[i]) + ".qs"),
                           names[i])) {
                failure = std::string("cannot build ") + names[i] + " from " + bots.string();
                return;
            }
        }
        std::memcpy(static_cast<void*>(&majorSlot()), &clientProgramTable()[0],
                    sizeof(ProgramRecord));
        showBattlePage(*app);
        loop.begin(&app->runtime, app->rootObject, app, nullptr, nullptr, nullptr);
        ready = true;
        fs::remove_all(dir);
    }

    void fight(int32_t opponent) { chooseOpponent(app->battlePage, opponent); }
    BattlePageData& page() { return *battlePageData(app->battlePage); }
};

Game& game() {
    static Game* g = new Game;
    return *g;
}

void frames(benchmark::State& state, float speed) {
    Game& g = game();
    if (!g.ready) {
        state.SkipWithError(g.failure.c_str());
        return;
    }
    g.page().speed = speed;
    int32_t opponent = 1;
    g.fight(opponent);
    for (auto _ : state) {
        if (g.page().battle.finished != 0) {
            state.PauseTiming();
            opponent = opponent % 3 + 1;
            g.fight(opponent);
            state.ResumeTiming();
        }
        g.loop.runFrame(2);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BattlePageFrameSpeed1(benchmark::State& state) {
    frames(state, 1.0f);
}
void BM_BattlePageFrameSpeed20(benchmark::State& state) {
    frames(state, 20.0f);
}

BENCHMARK(BM_BattlePageFrameSpeed1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_BattlePageFrameSpeed20)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
