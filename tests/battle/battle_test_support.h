#pragma once
// What the battle, contestant and world tests share: program records made from QuarnScript
// sources (built as the join page builds them, without the contest limits, so that tests may
// use what a published program may not) or from assembly text, the sample bots, and a
// battle over its own owner pool.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "battle/contestant.h"
#include "battle/program_record.h"
#include "script/assembler/assembler.h"
#include "script/compiler/build_pipeline.h"
#include "ui/ui_object.h"

namespace battletest {

using RecordPtr = std::shared_ptr<ProgramRecord>;

inline RecordPtr emptyRecord(const char* name = "empty") {
    auto r = std::make_shared<ProgramRecord>();
    r->clear();
    r->setName(name);
    return r;
}

// A program body after the name line and the header include.
inline std::string program(const std::string& body) {
    return "#name \"main\"\n#include \"stdlib.h\"\n" + body;
}

// Builds the source into a record; a failed build fails the test and gives an empty record.
inline RecordPtr sourceRecord(const std::string& source, uint32_t seed = 0,
                              const char* name = "prog") {
    RecordPtr r = emptyRecord(name);
    std::vector<uint8_t> region(recordBuildPoolSize * 2);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    BuildJob job;
    BytecodeImage image;
    image.init(&pool);
    const bool built = job.init(&pool) && buildContestProgram(job, source.c_str(), image);
    EXPECT_TRUE(built) << job.errorText << "\n" << source;
    if (built) r->setImage(image.data(), image.size());
    r->setSeed(seed);
    image.release();
    job.release();
    return r;
}

inline RecordPtr assemblyRecord(const std::string& text, const char* name = "asm") {
    RecordPtr r = emptyRecord(name);
    std::vector<uint8_t> region(1 << 22);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    BytecodeImage image;
    image.init(&pool);
    AssemblyError error;
    const bool built = assembleImage(&pool, text.c_str(), image, &error);
    EXPECT_TRUE(built) << error.line << ": " << error.reason << "\n" << text;
    if (built) r->setImage(image.data(), image.size());
    image.release();
    return r;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> sampleBots() {
    return {"defender", "hunter", "painter", "walker"};
}

inline RecordPtr botRecord(const std::string& bot, uint32_t seed = 0) {
    return sourceRecord(readText(std::string(ORTIVEX_SOURCE_DIR) + "/bots/" + bot + ".qs"), seed,
                        bot.c_str());
}

// An owner pool with room for one battle.
struct BattleOwner {
    std::vector<uint8_t> region = std::vector<uint8_t>(headlessBattlePoolSize);
    MemoryPool pool;
    BattleOwner() { pool.create(region.data(), static_cast<uint32_t>(region.size())); }
};

// A created and started battle; steps are advances of 50 ms.
struct StartedBattle {
    BattleOwner owner;
    Battle battle;
    StartedBattle(const ProgramRecord& a, const ProgramRecord& b) {
        EXPECT_TRUE(battle.create(&owner.pool, nullptr, nullptr));
        EXPECT_TRUE(battle.start(a, b));
    }
    ~StartedBattle() { battle.destroy(); }
    void steps(int n) {
        for (int k = 0; k < n && !battle.finished; ++k) battle.advance(battleStep);
    }
    void finish() {
        while (!battle.finished) battle.advance(battleStep);
    }
    Contestant& side(int s) { return *battle.contestant(s); }
    // Global cell k of a side's machine as an integer.
    int32_t global(int s, int k) { return side(s).machine.cells[k].i; }
    // Objects in the world's slots whose update is the given function (bullets, ...).
    int count(UiUpdateFunction update) const {
        int n = 0;
        for (int32_t s = 0; s < battle.world.slotCount; ++s) {
            const UiObject* o = battle.world.slots[s].object;
            if (o && o->update == update) ++n;
        }
        return n;
    }
    // Objects in the slots that are neither map nor unit (bullets and explosions).
    int extras() const { return battle.world.liveCount - 3; }
};

}  // namespace battletest
