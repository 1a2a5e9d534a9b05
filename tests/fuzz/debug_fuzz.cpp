// Fuzz target: random command lines to a debugger session over a small bot in a real battle.
// The bot, its record and its line table are built once; every input starts a fresh battle and
// a fresh session in their own pools. The input's first byte picks the bot's seed and how far
// the battle may go (the session's timeLimit, at most a few seconds of play, so that run and
// until stay cheap); the rest are command lines, at most kMaxCommands of them. The bot reaches
// three frames deep, has every kind of variable the debugger prints and halts with a division
// by zero when its random number says so, so that breakpoints, steps, finish, print and the
// halted program are all within reach. After each input every pool must be consistent and have
// every byte back, and every answer must be whole lines.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "battle/battle.h"
#include "battle/debug_session.h"
#include "battle/program_record.h"
#include "script/compiler/build_pipeline.h"
#include "script/compiler/line_table.h"

namespace {

const char* const botSource =
    "#name \"main\"\n"
    "#include \"stdlib.h\"\n"
    "#define STEP 2\n"
    "struct Pos { int x; int y; };\n"
    "int counter;\n"
    "int zero;\n"
    "int table[4];\n"
    "Pos home;\n"
    "float ratio;\n"
    "int square(int v) {\n"
    "    int r;\n"
    "    r = v * v;\n"
    "    return r;\n"
    "}\n"
    "int twice(int v) {\n"
    "    int s;\n"
    "    s = square(v) + square(v);\n"
    "    if (Rand() % 7 == 0) s = s / zero;\n"
    "    return s;\n"
    "}\n"
    "export void main() {\n"
    "    int a;\n"
    "    int* p;\n"
    "    Pos here;\n"
    "    a = counter % 5;\n"
    "    p = &a;\n"
    "    here.x = MyX();\n"
    "    here.y = MyY();\n"
    "    table[counter % 4] = *p;\n"
    "    home = here;\n"
    "    ratio = ratio + 0.5;\n"
    "    counter = counter + twice(a + STEP) % 3 + 1;\n"
    "    if (Map(here.x + 1, here.y) != 0) MoveRight(); else MoveDown();\n"
    "}\n";

const char* const idleSource = "#name \"main\"\nexport void main() {\n}\n";

constexpr int32_t kMaxCommands = 48;
constexpr uint32_t kTablePoolSize = 4u << 20;
constexpr uint32_t kSessionPoolSize = 256u << 10;

void check(bool condition) {
    if (!condition) std::abort();
}

std::unique_ptr<ProgramRecord> buildRecord(const char* name, const char* source) {
    auto record = std::make_unique<ProgramRecord>();
    record->clear();
    record->setName(name);
    std::vector<uint8_t> buildRegion(recordBuildPoolSize);
    MemoryPool pool;
    pool.create(buildRegion.data(), recordBuildPoolSize);
    BuildJob job;
    check(buildRecordProgram(*record, source, static_cast<uint32_t>(std::strlen(source)), pool,
                             job)
              .outcome == RecordBuilt);
    return record;
}

struct Setup {
    std::unique_ptr<ProgramRecord> bot = buildRecord("bot", botSource);
    std::unique_ptr<ProgramRecord> idle = buildRecord("idle", idleSource);
    std::vector<uint8_t> tableRegion = std::vector<uint8_t>(kTablePoolSize);
    std::vector<uint8_t> battleRegion = std::vector<uint8_t>(headlessBattlePoolSize);
    std::vector<uint8_t> sessionRegion = std::vector<uint8_t>(kSessionPoolSize);
    MemoryPool tablePool;
    MemoryPool battlePool;
    LineTable table;

    Setup() {
        tablePool.create(tableRegion.data(), kTablePoolSize);
        battlePool.create(battleRegion.data(), static_cast<uint32_t>(battleRegion.size()));
        check(table.build(&tablePool, botSource, bot->image(), bot->imageSize()));
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// The command lines of one input.
struct Feed {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int32_t commands = 0;
};

bool readLine(void* user, const char*, char* line, int32_t size) {
    Feed& feed = *static_cast<Feed*>(user);
    if (feed.at >= feed.size || feed.commands >= kMaxCommands) return false;
    ++feed.commands;
    int32_t n = 0;
    while (feed.at < feed.size && feed.data[feed.at] != '\n') {
        if (n < size - 1) line[n++] = static_cast<char>(feed.data[feed.at]);
        ++feed.at;
    }
    if (feed.at < feed.size) ++feed.at;  // the line end
    line[n] = 0;
    return true;
}

void write(void*, const char* text) {
    const size_t length = std::strlen(text);
    check(length > 0 && text[length - 1] == '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    Setup& s = setup();
    // The seed changes when the bot halts; the limit is 1 to 8 seconds of play.
    s.bot->setSeed(data[0] & 0x0F);
    const int32_t timeLimit = 1000 * (1 + (data[0] >> 5));

    const uint32_t battleFree = s.battlePool.freeSize;
    Battle battle;
    check(battle.create(&s.battlePool, nullptr, nullptr));
    check(battle.start(*s.bot, *s.idle));

    MemoryPool sessionPool;
    sessionPool.create(s.sessionRegion.data(), kSessionPoolSize);
    const uint32_t sessionFree = sessionPool.freeSize;
    Feed feed{data + 1, size - 1};
    DebugSession session;
    session.pool = &sessionPool;
    session.battle = &battle;
    session.side = 1;
    session.table = &s.table;
    session.programName = "bot";
    session.programFile = "bot.qs";
    session.programText = botSource;
    session.io.readLine = readLine;
    session.io.write = write;
    session.io.user = &feed;
    session.timeLimit = timeLimit;
    check(session.start());
    session.run();
    check(battle.finished || battle.timePlayed() <= timeLimit);
    session.release();
    check(sessionPool.consistent());
    check(sessionPool.liveCount == 0 && sessionPool.freeSize == sessionFree);

    check(battle.pool.consistent());
    if (battle.unit1) check(battle.pool1.consistent());
    if (battle.unit2) check(battle.pool2.consistent());
    battle.destroy();
    check(s.battlePool.consistent());
    check(s.battlePool.liveCount == 0 && s.battlePool.freeSize == battleFree);
    return 0;
}
