#pragma once
// Programs named on the command line of record, battle and tournament, turned into program
// records: a QuarnScript source (".qs") built as the join page builds it, a bytecode image
// (".img"), or a program record file (59,508 bytes; an earlier 43,124-byte record is converted
// first). Sources and images are named after the file's base name up to its first dot and get
// the join page's default picture.

#include <cstdint>
#include <memory>
#include <string>

#include "battle/program_record.h"

// The base name of a path: after the last '/' or '\', cut at its first '.'.
std::string programBaseName(const std::string& path);

// What became of one named program.
enum class ProgramInputStatus {
    Ready,        // record holds the program
    BuildFailed,  // a source that does not build; firstLine names the failure
    Unreadable,   // the file cannot be read or is none of the three kinds; reason says why
};

struct ProgramInput {
    ProgramInputStatus status = ProgramInputStatus::Unreadable;
    std::shared_ptr<ProgramRecord> record;
    std::string firstLine;  // BuildFailed: "compile failed", "join.heap overflow", ...
    std::string reason;     // for standard error
};

// Builds source text into a zeroed record with the join page's build; on failure firstLine is
// what `build --contest` prints first and reason holds the compiler's report.
ProgramInput buildSourceRecord(const std::string& source);

// Sets the record's picture from a picture file; false when it cannot be read or decoded.
bool loadRecordPicture(ProgramRecord& record, const std::string& path);

// Loads one program for a battle; seed is given to sources and images (records keep theirs).
ProgramInput loadProgramInput(const std::string& path, uint32_t seed);
