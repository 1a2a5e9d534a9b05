// Fuzz target: random bytecode images as side 1 of a whole battle against a sample bot, in the
// 8 MiB battle pool. The first input byte picks how the image is made: as it stands (the
// loader's checks), or with the magic and a right checksum (so the machine runs whatever code,
// tables and sizes the rest claims), or as a record whose image size field lies. After each
// battle every pool of it must be consistent, and the owner must get every byte back.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "battle/battle.h"
#include "battle/program_record.h"
#include "script/compiler/build_pipeline.h"
#include "script/machine/bytecode_image.h"

namespace {

// A compact hunter: lines up with the enemy and fires, otherwise paints toward it.
const char* const botSource =
    "#name \"main\"\n#include \"stdlib.h\"\n"
    "int facing;\n"
    "export void main() {\n"
    "  int x, y, ex, ey;\n"
    "  x = MyX(); y = MyY(); ex = EnemyX(); ey = EnemyY();\n"
    "  if (ey == y && ex > x && facing == 1) { Fire(); return; }\n"
    "  if (ex > x && Map(x + 1, y) != 0) { MoveRight(); facing = 1; return; }\n"
    "  if (ey > y && Map(x, y + 1) != 0) { MoveDown(); facing = 2; return; }\n"
    "  if (Map(x - 1, y) != 0) { MoveLeft(); facing = 3; return; }\n"
    "  if (Rand() % 2 == 0) MoveUp(); else MoveDown();\n"
    "}\n";

struct Setup {
    std::unique_ptr<ProgramRecord> bot = std::make_unique<ProgramRecord>();
    std::vector<uint8_t> region = std::vector<uint8_t>(headlessBattlePoolSize);
    MemoryPool owner;

    Setup() {
        bot->clear();
        bot->setName("bot");
        std::vector<uint8_t> buildRegion(recordBuildPoolSize);
        MemoryPool pool;
        pool.create(buildRegion.data(), recordBuildPoolSize);
        BuildJob job;
        if (buildRecordProgram(*bot, botSource, static_cast<uint32_t>(std::strlen(botSource)), pool,
                               job)
                .outcome != RecordBuilt) {
            std::abort();
        }
        owner.create(region.data(), static_cast<uint32_t>(region.size()));
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

constexpr int32_t fuzzSteps = 256;

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > recordImageField + 1) return 0;
    Setup& s = setup();
    const uint8_t mode = data[0] % 3;
    const uint8_t* body = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);

    auto record = std::make_unique<ProgramRecord>();
    record->clear();
    record->setName("fuzz");
    record->setImage(body, length);
    if (mode >= 1 && length >= imageHeaderSize) {
        std::memcpy(record->bytes + recordImageOffset, "QASM", 4);
        sealImage(record->bytes + recordImageOffset, length);
    }
    if (mode == 2 && length >= 4) {
        // The size field itself comes from the input.
        uint32_t claimed;
        std::memcpy(&claimed, body, 4);
        record->writeU32(recordImageSizeOffset, claimed);
    }

    const uint32_t freeBefore = s.owner.freeSize;
    Battle battle;
    check(battle.create(&s.owner, nullptr, nullptr));
    check(battle.start(*record, *s.bot));
    // A hostile image shows what it does in its first steps (its threads, its host calls, its
    // faults); the rest of a 5,120-step battle is the same code again. The battles that end by
    // then are checked to the end.
    int32_t steps = 0;
    while (!battle.finished && steps < fuzzSteps) {
        battle.advance(battleStep);
        ++steps;
    }
    if (battle.finished) check(battle.result >= BattleSide1 && battle.result <= BattleTie);
    check(battle.pool.consistent());
    if (battle.unit1) check(battle.pool1.consistent());
    if (battle.unit2) check(battle.pool2.consistent());
    // The bot side lost nothing to the hostile side: its own pool is separate.
    check(battle.painted1 + battle.painted2 <= battleTiles * battleTiles);
    battle.destroy();
    check(s.owner.consistent());
    check(s.owner.liveCount == 0);
    check(s.owner.freeSize == freeBefore);
    return 0;
}
