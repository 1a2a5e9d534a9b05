// Whole frames of the battle page with a battle running, as the frame thread runs them: the
// update pass (the battle advances by the frame's time), the clear of the render surface and
// the render pass (texts, the result list, the 768 x 768 view with the world), on one core.
// Presenting the surface to a window is not part of a frame here. The application is the real
// one, initialised from the built assets beside the executable; the table holds the sample bots.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "game/application.h"
#include "game/battle_page.h"
#include "game/sync_object.h"
#include "ui/ui_object.h"

namespace {

namespace fs = std::filesystem;

// The first directory named name at or above start.
fs::path findUpward(fs::path start, const char* name) {
    for (int i = 0; i < 6 && !start.empty(); ++i) {
        if (fs::is_directory(start / name)) return start / name;
        start = start.parent_path();
    }
    return {};
}

bool buildBot(const fs::path& file, const char* name, ProgramRecord& record) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    static std::vector<uint8_t> region(recordBuildPoolSize);
    std::fill(region.begin(), region.end(), 0);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    BuildJob job;
    record.clear();
    const RecordBuild build =
        buildRecordProgram(record, source.c_str(), static_cast<uint32_t>(source.size()), pool, job);
    record.setName(name);
    record.setAuthor("samples");
    return build.outcome == RecordBuilt;
}

Application* startGame(benchmark::State& state) {
    const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path bots = findUpward(exe, "bots");
    if (!fs::is_directory(exe / "assets") || bots.empty()) {
        state.SkipWithError("assets beside the executable or the bots directory not found");
        return nullptr;
    }
    fs::current_path(exe);
    static Application* app = new Application;
    app->~Application();
    new (app) Application;
    if (!initialiseApplication(*app)) {
        state.SkipWithError("application initialisation failed");
        return nullptr;
    }
    // No server in a benchmark: the synchronisation stays idle.
    syncObjectData(app->clientSync)->sync.state = SyncIdle;
    const char* names[] = {"hunter", "painter", "defender", "walker"};
    for (int i = 0; i < 4; ++i) {
        if (!buildBot(bots / (std::string(names[i]) + ".qs"), names[i], clientProgramTable()[i])) {
            state.SkipWithError("a sample bot does not build");
            return nullptr;
        }
    }
    majorSlot() = clientProgramTable()[1];  // painter: it paints until the time is up
    showBattlePage(*app);
    return app;
}

void frame(Application& app, uint32_t elapsed) {
    uiUpdatePass(app.rootObject, elapsed);
    Surface& surface = app.runtime.renderSurface;
    surface.fillRaw(0, 0, surface.width - 1, surface.height - 1, 0xFF303030);
    uiRenderPass(surface, app.rootObject, elapsed);
}

// Frames of 16 ms with the battle running; a finished battle is chosen again outside the
// measurement.
void BM_BattlePageFrame(benchmark::State& state) {
    Application* app = startGame(state);
    if (!app) return;
    BattlePageData* page = battlePageData(app->battlePage);
    const int32_t opponent = static_cast<int32_t>(state.range(0));
    chooseOpponent(app->battlePage, opponent);
    for (auto _ : state) {
        if (page->battle.finished) {
            state.PauseTiming();
            chooseOpponent(app->battlePage, opponent);
            state.ResumeTiming();
        }
        frame(*app, 16);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BattlePageFrame)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The same with the speed bar at 20: every frame advances the battle by 320 ms (six or seven
// world steps).
void BM_BattlePageFrameSpeed20(benchmark::State& state) {
    Application* app = startGame(state);
    if (!app) return;
    BattlePageData* page = battlePageData(app->battlePage);
    page->speed = 20.0f;
    chooseOpponent(app->battlePage, 3);
    for (auto _ : state) {
        if (page->battle.finished) {
            state.PauseTiming();
            chooseOpponent(app->battlePage, 3);
            state.ResumeTiming();
        }
        frame(*app, 16);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BattlePageFrameSpeed20)->Unit(benchmark::kMicrosecond);

}  // namespace
