#pragma once
// What the battle benchmarks share: a sample bot of bots/ built as the join page builds it.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "battle/program_record.h"
#include "runtime/memory_pool.h"
#include "script/compiler/build_pipeline.h"

namespace benchbots {

// bots/NAME.qs beside this folder.
inline std::string botPath(const char* name) {
    std::string here = __FILE__;
    here.erase(here.find_last_of('/'));
    here.erase(here.find_last_of('/') + 1);
    return here + "bots/" + name + ".qs";
}

// The bot's record with the given seed; null when it does not build.
inline std::unique_ptr<ProgramRecord> buildBot(const char* name, uint32_t seed) {
    std::ifstream in(botPath(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    auto record = std::make_unique<ProgramRecord>();
    record->clear();
    record->setName(name);
    std::vector<uint8_t> region(recordBuildPoolSize);
    MemoryPool pool;
    pool.create(region.data(), recordBuildPoolSize);
    BuildJob job;
    if (buildRecordProgram(*record, source.c_str(), static_cast<uint32_t>(source.size()), pool, job)
            .outcome != RecordBuilt) {
        return nullptr;
    }
    record->setSeed(seed);
    return record;
}

}  // namespace benchbots
