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

struct CliArgs;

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

// loadProgramInput for a command that plays the program (battle, debug, tournament): when it
// is not ready, says why ("build failed: PATH" on standard output and the failure on standard
// error, or the reason on standard error) and sets status to ExitRefused or ExitUnreadable.
bool loadProgramSide(const std::string& path, uint32_t seed, ProgramInput& input, int& status);

// The option name (--seed1, --seed2) as a record's 32-bit seed: seed stays as it is when the
// option is absent; false when its value is outside 0 to 4294967295.
bool seedOption(CliArgs& args, const char* name, uint32_t& seed);
