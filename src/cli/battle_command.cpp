// ortivex-cli battle A B [--seed1 N] [--seed2 N] [--trace] [--png OUT.png] [--frames DIR
// --every MS]: one headless battle, A as side 1 and B as side 2, advanced by 50 ms until it is
// finished, with its result, painted counts, time and the units' state; optionally a trace
// line every second of battle time and pictures of the view as the battle page draws it.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "battle/battle.h"
#include "cli/command.h"
#include "cli/pool_region.h"
#include "cli/program_input.h"
#include "cli/value_text.h"
#include "graphics/font_module.h"
#include "graphics/surface.h"
#include "png_writer.h"

namespace {

// The battle page fills its view white before the world draws into it.
constexpr Color viewBackground = 0xFFFFFFFFu;

// The label font of the battle page, when the asset loads; else the built-in font is used.
struct LabelFont {
    // Declared before font so that it is destroyed after it: the font is initialised on this
    // region's pool.
    PoolRegion region;
    FontModule font;
    bool loaded = false;
    // Each early return leaves loaded false, so a missing, empty or unusable asset is no error;
    // get() then gives null.
    LabelFont() {
        std::string data;
        if (!readWholeFile(cliAssetPath("assets/gbk_18.qnf"), data) || data.empty()) return;
        // 64 MiB plus eight times the file size, rounded up to a multiple of 4096. A file of 1000
        // bytes gives 67108864 + 8000, rounded up to 67117056.
        const uint64_t size = ((64ull << 20) + 8 * data.size() + 4095) & ~4095ull;
        // 0xFFFFF000 is the largest multiple of 4096 that fits in 32 bits; a larger size is
        // refused before the region is created.
        if (size > 0xFFFFF000ull || !region.create(size)) return;
        font.init(&region.pool);
        loaded = font.load(reinterpret_cast<const uint8_t*>(data.data()),
                           static_cast<int32_t>(data.size()));
    }
    const FontModule* get() const { return loaded ? &font : nullptr; }
};

// The picture and the memory it lives in. create() must succeed before draw(), and each draw()
// replaces the whole picture.
struct View {
    PoolRegion region;
    Surface surface;
    bool create() {
        // Four bytes for each pixel plus 64 KiB to spare; the surface is created only once its
        // region exists.
        return region.create(battleMapPixels * battleMapPixels * 4 + 65536) &&
               surface.create(&region.pool, battleMapPixels, battleMapPixels);
    }
    void draw(Battle& battle, uint32_t elapsed) {
        // The corners are inclusive, hence the - 1. Without this fill the previous picture would
        // remain wherever the battle draws nothing.
        surface.fillRaw(0, 0, battleMapPixels - 1, battleMapPixels - 1, viewBackground);
        battle.render(surface, elapsed);
    }
};

// Zero padding to six digits keeps the names in time order when sorted: 50 gives frame-000050.png.
std::string framePath(const std::string& dir, int32_t played) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", played);
    return dir + "/" + name;
}

void printTrace(const Battle& battle) {
    std::printf("t %d u1 %s %s u2 %s %s p %d %d\n", battle.timePlayed(),
                floatText(battle.unitX(1)).c_str(), floatText(battle.unitY(1)).c_str(),
                floatText(battle.unitX(2)).c_str(), floatText(battle.unitY(2)).c_str(),
                battle.painted1, battle.painted2);
}

int runBattle(CliArgs& args) {
    uint32_t seed1 = 0;
    uint32_t seed2 = 0;
    const bool seedsOk = seedOption(args, "--seed1", seed1) && seedOption(args, "--seed2", seed2);
    const bool trace = args.flag("--trace");
    std::string png, frames;
    const bool wantPng = args.option("--png", png);
    const bool wantFrames = args.option("--frames", frames);
    long long every = 0;
    const bool haveEvery = args.intOption("--every", every);
    // --frames and --every are accepted only together, and the interval must lie between 1 and
    // battleDuration, which also keeps the modulo in the loop from dividing by zero.
    if (args.bad || !seedsOk || !args.positional(2, 2) || (wantPng && png.empty()) ||
        wantFrames != haveEvery ||
        (wantFrames && (frames.empty() || every <= 0 || every > battleDuration))) {
        return cliUsageError("battle");
    }
    ProgramInput a, b;
    int status = ExitOk;
    if (!loadProgramSide(args.words[0], seed1, a, status)) return status;
    if (!loadProgramSide(args.words[1], seed2, b, status)) return status;

    const bool drawing = wantPng || wantFrames;
    // Font and view are declared before the battle, so they outlive it; the battle is handed a
    // pointer to the font.
    std::unique_ptr<LabelFont> font;
    View view;
    if (drawing) {
        font = std::make_unique<LabelFont>();
        if (!view.create()) {
            std::fprintf(stderr, "ortivex-cli: no memory for the view\n");
            return ExitUnreadable;
        }
    }
    PoolRegion owner;
    Battle battle;
    // The order matters: the battle is created on the owner's pool and started only after that.
    // Failure of any of the three ends with the same message.
    if (!owner.create(headlessBattlePoolSize) ||
        !battle.create(&owner.pool, nullptr, drawing ? font->get() : nullptr) ||
        !battle.start(*a.record, *b.record)) {
        std::fprintf(stderr, "ortivex-cli: no memory for the battle\n");
        return ExitUnreadable;
    }
    if (wantFrames) {
        // The error code is not examined; a directory that could not be made shows up when frame 0
        // cannot be written.
        std::error_code error;
        std::filesystem::create_directories(frames, error);
        view.draw(battle, 0);
        if (!pngw::writeSurface(framePath(frames, 0), view.surface)) {
            return cliCannotWrite(framePath(frames, 0));
        }
    }
    // A battle already finished after start() skips the loop, leaving the time as it stands.
    while (!battle.finished) {
        const int32_t before = battle.timePlayed();
        battle.advance(battleStep);
        const int32_t played = battle.timePlayed();
        // A step that leaves the time unchanged must not repeat the trace line or frame of that
        // time.
        const bool moved = played != before;
        if (trace && moved && played % 1000 == 0) printTrace(battle);
        // Drawn after every step, even when no frame is saved, so that render receives each step's
        // elapsed time and the view holds the final state for --png.
        if (drawing) view.draw(battle, battleStep);
        // Only times reached by a step can match: with 50 ms steps, --every 120 saves frames at
        // 600, 1200 and so on, besides frame 0.
        if (wantFrames && moved && played % every == 0) {
            const std::string path = framePath(frames, played);
            if (!pngw::writeSurface(path, view.surface)) return cliCannotWrite(path);
        }
    }
    if (wantPng) {
        // A battle that ended at its start (a program that cannot be loaded) was never drawn.
        if (battle.timePlayed() == 0 && !wantFrames) view.draw(battle, 0);
        if (!pngw::writeSurface(png, view.surface)) return cliCannotWrite(png);
    }
    // Printed after the pictures, so a failed write ends the command without these result lines.
    std::printf("result %d\n", battle.result);
    std::printf("painted %d %d\n", battle.painted1, battle.painted2);
    std::printf("time %d\n", battle.timePlayed());
    for (int32_t side = 1; side <= 2; ++side) {
        std::printf("side %d dead %d halted %d\n", side, battle.unitDead(side) ? 1 : 0,
                    battle.unitHalted(side) ? 1 : 0);
    }
    // Runs while the owner's pool still exists; the early returns leave the cleanup to the
    // destructors, battle first.
    battle.destroy();
    return ExitOk;
}

// The help text spells out sizes such as 768 x 768 as plain text, so a change to battleMapPixels
// must be repeated here by hand.
CliRegistration battleCommand{
    "battle",
    "battle A B [--seed1 N] [--seed2 N] [--trace] [--png OUT.png] [--frames DIR --every MS]",
    "Plays one headless battle of two programs (sources, images or records).", runBattle,
    "A and B: a QuarnScript source (.qs, built as by record and named after the\n"
    "file), a bytecode image (.img) or a program record (59508 bytes). A is side 1.\n"
    "\n"
    "options:\n"
    "  --seed1 N, --seed2 N   the random seeds of a source or image (default 0;\n"
    "                         a record keeps its own)\n"
    "Two records of a server's database/ keep the seeds of its last scoring run,\n"
    "so they play exactly the battle the server played.\n"
    "  --trace                a line every second of battle time:\n"
    "                         t T u1 X Y u2 X Y p P1 P2\n"
    "  --png OUT.png          the final 768 x 768 view as the battle page draws it\n"
    "  --frames DIR --every MS  DIR/frame-NNNNNN.png every MS ms of battle time\n"
    "\n"
    "Prints:\n"
    "  result R                 1 side 1 won, 2 side 2 won, 3 tie\n"
    "  painted P1 P2            tiles of each side at the end\n"
    "  time T                   battle milliseconds played\n"
    "  side 1 dead D halted H   D 1: the unit died; H 1: its program halted\n"
    "  side 2 dead D halted H\n"
    "A program that cannot be loaded loses without a fight; a source that does not\n"
    "build prints \"build failed: FILE\" (exit 1).\n"};

}  // namespace
