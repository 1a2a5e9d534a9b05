#pragma once
// DebugSession: the debugger of one contestant's program inside a real battle. It drives the
// Battle step by step and watches the program's machine instruction by instruction (the
// machine's InstructionWatch), so that breakpoints, steps and until stop the program in the
// middle of a world step: a stopped program is a frozen battle, and the battle goes on exactly
// as it would without the debugger. A runtime error stops it at the failing line. It wraps the
// program's host functions to remember the last calls and their answers.
//
// The commands (debugCommands) come one line at a time from DebugIo, and every answer goes
// back through it, so the session knows nothing of terminals: ortivex-cli debug reads a
// terminal or a pipe, the tests and the fuzz target feed lines from memory. The line table
// (LineTable) names the places and variables.
//
// Memory: the session's own tables come from the pool it is given; the battle and the line
// table belong to the caller and must outlive the session.

#include <cstdint>

#include "battle/battle.h"
#include "runtime/memory_pool.h"
#include "script/compiler/line_table.h"
#include "script/machine/virtual_machine.h"

struct Contestant;

// Where the session reads and writes.
struct DebugIo {
    // Shows prompt and reads one line without its line end into line (size bytes, cut to fit);
    // false at the end of input.
    bool (*readLine)(void* user, const char* prompt, char* line, int32_t size) = nullptr;
    // Writes text: whole lines with their line ends.
    void (*write)(void* user, const char* text) = nullptr;
    void* user = nullptr;
};

// Appends a machine value in the printed value form ("int 42", "float 3.5", "string \"a\"",
// "memory @6162@"); false when out cannot grow.
bool debugValueText(DynString& out, const ValueCell& cell);

// One debugger command and its one-line help, for `help` and ortivex-cli debug --help.
struct DebugCommandHelp {
    const char* usage;
    const char* help;
};
constexpr int32_t debugCommandCount = 22;
extern const DebugCommandHelp debugCommands[debugCommandCount];

constexpr int32_t debugLineSize = 512;
constexpr int32_t debugHostLogSize = 16;
constexpr int32_t debugMaxFrames = 64;
constexpr int32_t debugMaxArguments = 4;

enum DebugMode : int32_t {
    DebugContinue = 0,  // stop only at breakpoints
    DebugStep = 1,      // to the next statement, into calls
    DebugNext = 2,      // to the next statement of this frame or an outer one
    DebugFinish = 3,    // until the frame returns
    DebugStepInstruction = 4,
    DebugUntil = 5,  // until the battle's time (between world steps)
};

// Where a program stands: what the frame walk gives for each frame.
struct DebugFrame {
    int32_t ip;
    int32_t bp;        // the frame's BP once its prologue has run
    int32_t retCell;   // the cell of its return address: deeper frames have lower ones
    int32_t function;  // index in the line table, -1 outside every function
    bool bodyReady;    // BP holds this frame (past the prologue, before the final RET)
};

struct DebugHostCall {
    int32_t time;
    int32_t host;  // index in the machine's host table
    int32_t argumentCount;
    // Cell types and 32-bit patterns: numbers are shown, strings and memory by their type.
    uint32_t argumentTypes[debugMaxArguments];
    int32_t argumentBits[debugMaxArguments];
    uint32_t resultType;  // R1 after the call
    int32_t resultBits;
};

struct DebugHostWrap;

struct DebugBreakpoint {
    int32_t address;  // -1 once deleted
    int32_t source;
    int32_t line;
};

struct DebugSession {
    // Set by the caller before start.
    MemoryPool* pool = nullptr;
    Battle* battle = nullptr;
    int32_t side = 1;
    const LineTable* table = nullptr;
    const char* programName = "";  // as `battle` names the source
    const char* programFile = "";  // the file as the user named it: FILE in the lines
    const char* programText = "";  // its text, for `list` and the stopped line
    DebugIo io;
    // The played time (ms) that the battle may reach: there the session ends as by quit. A
    // whole battle by default; the fuzz target keeps it short so that one input stays cheap.
    int32_t timeLimit = battleDuration;

    // Attaches to the battle's contestant of side (started by the caller) and says
    // "debugging NAME as side S". False when the pool cannot hold the session's tables.
    bool start();
    // Reads and carries out commands until quit or the end of input.
    void run();
    // Gives the session's blocks back and detaches from the machine.
    void release();

    // State (the rest of the record is the session's own).
    Contestant* contestant = nullptr;
    VirtualMachine* machine = nullptr;
    uint8_t* breakMap = nullptr;  // one byte per code address: 1 where a breakpoint stands
    DebugBreakpoint breakpoints[vmBreakpointCount] = {};
    int32_t breakpointCount = 0;  // numbers given so far
    DebugHostWrap* wraps = nullptr;
    DebugHostCall hostLog[debugHostLogSize] = {};
    int32_t hostLogCount = 0;  // calls so far; the log keeps the last debugHostLogSize
    int32_t mode = DebugContinue;
    bool running = false;  // a resuming command was given and the battle goes on
    bool stopped = false;  // the program stands still at a place (commands may look at it)
    bool halted = false;   // a runtime error stopped the program for good
    bool over = false;     // the battle has ended
    bool quitting = false;
    int32_t skipIp = -1;  // the first watched instruction after a stop between steps
    int32_t stepLine = -1;     // the line entry where a step began (-1: none)
    int32_t stepFrame = 0;     // retCell of the frame where it began
    int32_t untilTime = 0;
    int32_t listSource = -1;  // where the next `list` goes on
    int32_t listLine = 0;
    char errorMessage[160] = {};
    char lastCommand[debugLineSize] = {};

    // The watch and the runtime error report (debug_session.cpp).
    bool watch(int32_t ip);
    void runtimeError(const char* text);
    void recordHost(int32_t host, int32_t argumentCount, const ValueCell* arguments);

    // Commands (debug_session.cpp).
    void commandLoop();
    bool command(char* line);  // true when the command resumes the program
    bool resume(int32_t newMode);
    void advanceBattle();
    void reportStop(const char* verb, const char* detail);
    void reportOver();
    void setBreakpoint(const char* where);
    void deleteBreakpoint(const char* which);
    void listLines(const char* argument);
    void showWhere();
    void showHosts();

    // Places, frames and values (debug_values.cpp).
    int32_t frames(DebugFrame* out, int32_t capacity) const;
    void placeText(int32_t ip, char* out, int32_t size) const;
    const char* sourceName(int32_t source) const;
    const char* sourceText(int32_t source) const;
    // The text of a source line (1-based) into out; false past the end.
    bool sourceLine(int32_t source, int32_t line, char* out, int32_t size) const;
    void printExpression(const char* text);
    void printVariables(bool globals);
    void showBacktrace();

    void say(const char* text);
    template <class... A>
    void sayFormat(const char* format, A... a);
};

template <class... A>
void DebugSession::sayFormat(const char* format, A... a) {
    char text[debugLineSize + 256];
    formatInto(text, static_cast<int32_t>(sizeof(text)), format, a...);
    say(text);
}
