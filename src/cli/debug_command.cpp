// ortivex-cli debug FILE.qs [--vs OPPONENT] [--side 1|2] [--seed1 N] [--seed2 N]: the
// debugger of a bot in a real headless battle. The session (battle/debug_session.h) does the
// work; this file reads the arguments, builds the line table, sets up the battle and connects
// the session to the terminal (libedit's line editing and history) or to a pipe.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <editline/readline.h>

#include "battle/battle.h"
#include "battle/debug_session.h"
#include "cli/command.h"
#include "cli/pool_region.h"
#include "cli/program_input.h"
#include "script/compiler/line_table.h"

namespace {

// Loads the bot and its opponent, starts a battle between them and gives control to a debug
// session, which reaches the user through two callbacks: one writes text, the other reads a line.
// The line table, the battle and the session are set up in that order, each in a memory region of
// its own. The session is handed pointers to locals of runDebug, so these must stay in place until
// it is released. Teardown runs the other way: session, battle, table.
constexpr uint64_t kTablePoolSize = 8ull << 20;
// The shifts count in MiB: 8 for the line table above, 1 for the session here.
constexpr uint64_t kSessionPoolSize = 1ull << 20;
// The opponent without --vs: a program that does nothing.
const char kIdleProgram[] = "#name \"main\"\nexport void main() {\n}\n";

void writeOut(void*, const char* text) {
    std::fputs(text, stdout);
    // Output to a pipe is buffered in blocks, so without the flush a script would wait for an
    // answer that is still in the buffer.
    std::fflush(stdout);
}

void copyLine(const char* from, char* line, int32_t size) {
    int32_t n = 0;
    // Copies at most size - 1 characters to leave room for the zero: with size 4, break becomes
    // bre. The size must be at least 1, as the terminator is written in any case.
    for (; from[n] && from[n] != '\n' && n < size - 1; ++n) line[n] = from[n];
    line[n] = 0;
}

// A pipe or a file: the prompt goes out as well, so a script sees where each answer begins.
bool readPiped(void*, const char* prompt, char* line, int32_t size) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    std::string text;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') text.push_back(static_cast<char>(c));
    // A last line without a newline is still delivered, and the call after it reports the end. An
    // empty line ends in a newline instead of EOF, so it returns true with empty text.
    if (c == EOF && text.empty()) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return false;
    }
    copyLine(text.c_str(), line, size);
    return true;
}

// A terminal: libedit edits the line and keeps the history.
bool readEdited(void*, const char* prompt, char* line, int32_t size) {
    char* text = readline(prompt);
    if (!text) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return false;
    }
    // Empty lines stay out of the history but still reach the session.
    if (text[0] != 0) add_history(text);
    copyLine(text, line, size);
    // readline allocates the line with malloc and leaves it to the caller to free.
    std::free(text);
    return true;
}

std::string commandHelp() {
    std::string text =
        "options:\n"
        "  --vs OPPONENT  the other side: a source, an image or a record (default: a program\n"
        "                 that does nothing)\n"
        "  --side 1|2     the bot's side (default 1)\n"
        "  --seed1 N      the random seed field of side 1 (sources and images; default 0)\n"
        "  --seed2 N      the same for side 2\n"
        "\n"
        "Commands, one a line (with line editing and history on a terminal):\n";
    for (const DebugCommandHelp& c : debugCommands) {
        std::string usage = c.usage;
        // Pads the usage to 18 columns so the help texts line up; a longer usage is kept whole and
        // pushes its help text to the right.
        usage.resize(usage.size() < 18 ? 18 : usage.size(), ' ');
        text += "  " + usage + " " + c.help + "\n";
    }
    text +=
        "\n"
        "Lines (standard output):\n"
        "  debugging NAME as side S\n"
        "  breakpoint N at FILE:LINE\n"
        "  stopped at FILE:LINE in FUNC time T, then LINE | SOURCE TEXT\n"
        "  halted at FILE:LINE in FUNC time T: ERROR\n"
        "  battle over: result R painted P1 P2 time T\n"
        "  NAME = VALUE, #K FUNC at FILE:LINE, where time T u1 X Y u2 X Y painted P1 P2\n"
        "  error: TEXT\n"
        "The prompt \"(qdb) \" comes before every read. See \"Debugging a bot\" in\n"
        "docs/quarnscript.md.\n";
    return text;
}

const std::string& helpText() {
    // The static keeps the text alive for the command table, which stores the bare pointer. It is
    // built during static initialisation, when the registration below asks for it.
    static const std::string text = commandHelp();
    return text;
}

int runDebug(CliArgs& args) {
    std::string opponentPath;
    const bool haveOpponent = args.option("--vs", opponentPath);
    long long side = 1;
    const bool haveSide = args.intOption("--side", side);
    uint32_t seed1 = 0;
    uint32_t seed2 = 0;
    const bool seedsOk = seedOption(args, "--seed1", seed1) && seedOption(args, "--seed2", seed2);
    // The side is tested only when given, since its default of 1 is valid. An empty name after
    // --vs is refused here, before any file is opened.
    if (args.bad || !seedsOk || (haveSide && side != 1 && side != 2) || !args.positional(1, 1) ||
        (haveOpponent && opponentPath.empty())) {
        return cliUsageError("debug");
    }
    const std::string file = args.words[0];
    std::string source;
    // The raw text is read apart from the program itself, because the line table and the session
    // both need the source lines.
    if (!readWholeFile(file, source)) return cliCannotRead(file);

    ProgramInput bot;
    int status = ExitOk;
    // Seeds belong to sides and not to the bot: with --side 2 the bot gets seed2 and the opponent
    // seed1.
    if (!loadProgramSide(file, side == 1 ? seed1 : seed2, bot, status)) return status;
    ProgramInput opponent;
    if (haveOpponent) {
        if (!loadProgramSide(opponentPath, side == 1 ? seed2 : seed1, opponent, status)) {
            return status;
        }
    } else {
        opponent = buildSourceRecord(kIdleProgram);
        if (opponent.status != ProgramInputStatus::Ready) {
            std::fprintf(stderr, "ortivex-cli: the idle opponent does not build\n");
            return ExitUnreadable;
        }
        opponent.record->setName("idle");
        opponent.record->setSeed(side == 1 ? seed2 : seed1);
    }

    PoolRegion tableRegion;
    LineTable table;
    if (!tableRegion.create(kTablePoolSize) ||
        !table.build(&tableRegion.pool, source.c_str(), bot.record->image(),
                     bot.record->imageSize())) {
        // An empty failure text is reported as a lack of memory.
        std::fprintf(stderr, "ortivex-cli: %s: no line table: %s\n", file.c_str(),
                     table.failure[0] ? table.failure : "no memory");
        return ExitRefused;
    }

    PoolRegion battleRegion;
    Battle battle;
    // The battle takes its programs in side order, so with --side 2 the bot becomes the second
    // one.
    const ProgramRecord& one = side == 1 ? *bot.record : *opponent.record;
    const ProgramRecord& two = side == 1 ? *opponent.record : *bot.record;
    if (!battleRegion.create(headlessBattlePoolSize) ||
        !battle.create(&battleRegion.pool, nullptr, nullptr) || !battle.start(one, two)) {
        std::fprintf(stderr, "ortivex-cli: no memory for the battle\n");
        return ExitUnreadable;
    }

    PoolRegion sessionRegion;
    if (!sessionRegion.create(kSessionPoolSize)) {
        battle.destroy();
        return ExitUnreadable;
    }
    // A named local, because the session gets a pointer into this string and a temporary would be
    // gone before run.
    const std::string name = programBaseName(file);
    DebugSession session;
    session.pool = &sessionRegion.pool;
    session.battle = &battle;
    session.side = static_cast<int32_t>(side);
    session.table = &table;
    session.programName = name.c_str();
    session.programFile = file.c_str();
    session.programText = source.c_str();
    session.io.write = writeOut;
    // The choice depends on standard input alone; redirecting the output does not turn line
    // editing off.
    session.io.readLine = isatty(STDIN_FILENO) ? readEdited : readPiped;
    if (session.io.readLine == readEdited) using_history();
    if (!session.start()) {
        std::fprintf(stderr, "ortivex-cli: no memory for the session\n");
        battle.destroy();
        return ExitUnreadable;
    }
    session.run();
    session.release();
    battle.destroy();
    table.release();
    // The exit code tells that the session ran, not how the battle ended.
    return ExitOk;
}

CliRegistration debugCommand{
    "debug", "debug FILE.qs [--vs OPPONENT] [--side 1|2] [--seed1 N] [--seed2 N]",
    "Debugs a bot inside a real headless battle: breakpoints, steps, variables.", runDebug,
    helpText().c_str()};

}  // namespace
