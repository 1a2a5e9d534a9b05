// ortivex-cli debug and build -g: sessions fed through a pipe (breakpoints, steps, finish,
// print of every kind of variable, a backtrace through three frames, until, a halted program),
// one session on a real pseudo-terminal with libedit's line editing and history, the line table
// against the compiler's own error lines, and the image unchanged by the table.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"

// Drives the debugger with commands and checks what it prints, and checks the line table that
// build -g writes. The piped sessions write a program into the fixture's scratch directory, hand
// the commands over through runWithInput and search the captured output; the terminal session
// forks the tool onto a pseudo-terminal and follows it with readUntil. The expected texts quote
// line numbers, values and times that follow from kProgram and kFailing, so a line added to or
// moved in either program has to be matched in the expectations.
extern char** environ;

namespace {

using namespace clitest;
using DebugCommand = CliTest;

// Three frames deep (main, twice, square), a pointer, an array, a struct, a #define and the
// compile header included.
const char kProgram[] =
    "#name \"main\"\n"
    "#include \"stdlib.h\"\n"
    "#define STEP 2\n"
    "struct Pos { int x; int y; };\n"
    "int counter;\n"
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
    "    return s;\n"
    "}\n"
    "export void main() {\n"
    "    int a;\n"
    "    int* p;\n"
    "    a = 3;\n"
    "    p = &a;\n"
    "    table[1] = 7;\n"
    "    home.y = 5;\n"
    "    ratio = 1.5;\n"
    "    counter = counter + twice(a + STEP);\n"
    "    MoveRight();\n"
    "}\n";

const char kFailing[] =
    "#name \"main\"\n"
    "#include \"stdlib.h\"\n"
    "int zero;\n"
    "int divide(int a) {\n"
    "    return a / zero;\n"
    "}\n"
    "export void main() {\n"
    "    int q;\n"
    "    q = divide(7);\n"
    "}\n";

// Runs ortivex-cli with standard input read from a file (a pipe for the tool: not a terminal).
CliResult runWithInput(const ScratchDir& scratch, const Args& arguments, const std::string& input) {
    // The three names are fixed, so a second call in the same test replaces the files of the
    // first; O_TRUNC keeps a short output from ending in the remains of a longer one.
    const std::string in = scratch.write("commands.txt", input);
    const std::string out = scratch.path("out.txt");
    const std::string err = scratch.path("err.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{ORTIVEX_CLI};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into words, which must not change from here until the spawn.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    CliResult result{"", "", -1};
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // The wait blocks until the child has ended, so the files read below are complete. A child
        // that did not start, or was ended by a signal, leaves status at -1.
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

// Each entry of lines must equal a whole output line. Commands that come from a file are not
// echoed, so the answer stands on the prompt's own line, as in "(qdb) a = int 3"; a command that
// prints nothing leaves two prompts in a row, as delete does in "(qdb) (qdb) no breakpoints".
struct SessionCase {
    const char* name;
    const char* program;
    const char* commands;
    std::vector<std::string> lines;  // these output lines, in this order (others may come between)
};

const std::vector<SessionCase> kSessions = {
    {"breakpoint on a function, backtrace through three frames",
     kProgram,
     "break square\nrun\nbacktrace\n",
     {"debugging bot as side 1", "(qdb) breakpoint 1 at bot.qs:11",
      "(qdb) stopped at bot.qs:11 in square time 0", "11 |     r = v * v;",
      "(qdb) #0 square at bot.qs:11", "#1 twice at bot.qs:16", "#2 main at bot.qs:27"}},
    {"breakpoint on a line, print of every kind",
     kProgram,
     "break bot.qs:27\nrun\nprint a\nprint *p\nprint table\nprint table[1]\nprint home\n"
     "print home.y\nprint ratio\ninfo locals\n",
     {"(qdb) breakpoint 1 at bot.qs:27", "(qdb) stopped at bot.qs:27 in main time 0",
      "(qdb) a = int 3", "(qdb) *p = int 3", "(qdb) table = {int 0, int 7, int 0, int 0}",
      "(qdb) table[1] = int 7", "(qdb) home = {x = int 0, y = int 5}", "(qdb) home.y = int 5",
      "(qdb) ratio = float 1.5", "(qdb) a = int 3"}},
    {"step goes into a call, next goes over it, finish returns",
     kProgram,
     "break 29\nbreak bot.qs:27\nrun\nstep\nstep\nprint v\nfinish\nnext\nprint s\n",
     {"(qdb) error: no function \"29\"", "(qdb) breakpoint 1 at bot.qs:27",
      "(qdb) stopped at bot.qs:16 in twice time 0", "(qdb) stopped at bot.qs:11 in square time 0",
      "(qdb) v = int 5", "(qdb) stopped at bot.qs:16 in twice time 0",
      "(qdb) stopped at bot.qs:17 in twice time 0", "(qdb) s = int 50"}},
    {"an empty line repeats the last command; stepi; delete",
     kProgram,
     "break main\nrun\nnext\n\ndelete 1\ninfo breakpoints\nstepi\n",
     {"(qdb) stopped at bot.qs:22 in main time 0", "(qdb) stopped at bot.qs:23 in main time 0",
      "(qdb) stopped at bot.qs:24 in main time 0", "(qdb) (qdb) no breakpoints",
      "(qdb) stopped at bot.qs:24 in main time 0"}},
    {"until stops the battle at a time; where; hosts",
     kProgram,
     "until 2000\nwhere\nhosts\nuntil 1000\n",
     {"(qdb) stopped at bot.qs:19 in main time 2000", "19 | export void main() {",
      "(qdb) where time 2000 u1 2 0 u2 15 15 painted 3 1",
      "(qdb) host time 0 MoveRight() -> int 50", "(qdb) error: the battle's time is already 2000"}},
    {"a halted program stops at the failing line",
     kFailing,
     "run\nbacktrace\nprint a\nstep\ncontinue\n",
     {"(qdb) halted at bot.qs:5 in divide time 0: Virtual Machine runtime error",
      "5 |     return a / zero;", "(qdb) #0 divide at bot.qs:5", "#1 main at bot.qs:9",
      "(qdb) a = int 7", "(qdb) error: the program has halted",
      "(qdb) battle over: result 3 painted 1 1 time 256000"}},
    {"errors keep the session going",
     kProgram,
     "bogus\nprint nothing\nbreak nowhere\nbreak bot.qs:999\nprint table[9]\nquit\nrun\n",
     {"(qdb) error: unknown command \"bogus\" (help lists the commands)",
      "(qdb) error: no variable \"nothing\" here", "(qdb) error: no function \"nowhere\"",
      "(qdb) error: no code at or after bot.qs:999",
      "(qdb) error: the index is outside the array"}},
};

TEST_F(DebugCommand, SessionsThroughAPipe) {
    for (const SessionCase& c : kSessions) {
        SCOPED_TRACE(c.name);
        write("bot.qs", c.program);
        // Relative to the scratch directory, as a user names a file beside them.
        CliResult r = runWithInput(scratch, {"debug", path("bot.qs")}, c.commands);
        // A fatal check inside the loop ends the whole test, so the cases after a failing one are
        // not run; the trace above names the case.
        ASSERT_EQ(r.status, 0) << r.err;
        std::string out = r.out;
        // The file is shown as the user named it.
        for (size_t at; (at = out.find(path("bot.qs"))) != std::string::npos;) {
            // The short name does not contain the full path, so each round leaves one occurrence
            // fewer and the search comes to an end.
            out.replace(at, path("bot.qs").size(), "bot.qs");
        }
        const std::vector<std::string> lines = splitLines(out);
        // next only moves forward and passes each line it has matched, so a text wanted twice
        // needs two lines: "(qdb) a = int 3" must come once from print a and again from info
        // locals.
        size_t next = 0;
        for (const std::string& wanted : c.lines) {
            while (next < lines.size() && lines[next] != wanted) ++next;
            ASSERT_LT(next, lines.size()) << "missing \"" << wanted << "\" in\n" << out;
            ++next;
        }
    }
}

// Plays the same two bots once with battle and once under the debugger, with a stop in between,
// and expects the same result, painted counts and time. delete comes before continue because twice
// calls square a second time, and a breakpoint still set there would stop the program again before
// the battle's end.
TEST_F(DebugCommand, BattleGoesOnAsWithoutTheDebugger) {
    write("bot.qs", kProgram);
    CliResult battle = runCli({"battle", path("bot.qs"), ORTIVEX_SOURCE_DIR "/bots/walker.qs"});
    ASSERT_EQ(battle.status, 0) << battle.err;
    CliResult r = runWithInput(scratch,
                               {"debug", path("bot.qs"), "--vs",
                                ORTIVEX_SOURCE_DIR "/bots/walker.qs"},
                               "break square\nrun\ndelete\ncontinue\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> b = splitLines(battle.out);
    // Guards the three indexes below; an output that is too short then fails here instead of being
    // read past its end.
    ASSERT_GE(b.size(), 3u);
    // "result R", "painted P1 P2", "time T" against the debugger's last line.
    const std::string over = "(qdb) battle over: " + b[0] + " " + b[1] + " " + b[2];
    EXPECT_NE(r.out.find(over), std::string::npos) << r.out << battle.out;
}

TEST_F(DebugCommand, SideTwoAndEndOfInput) {
    write("bot.qs", kProgram);
    CliResult r = runWithInput(scratch, {"debug", path("bot.qs"), "--side", "2"}, "where\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the very start, so this tests a prefix without
    // searching the rest.
    EXPECT_EQ(r.out.rfind("debugging bot as side 2\n(qdb) where time 0 ", 0), 0u) << r.out;
    // The commands end without quit. The last seven characters are then the prompt that found no
    // more input and the line end printed after it.
    EXPECT_EQ(r.out.substr(r.out.size() - 7), "(qdb) \n");
}

TEST_F(DebugCommand, FailuresAndUsage) {
    write("bad.qs", "#name \"main\"\nexport void main() { x = ; }\n");
    CliResult r = runWithInput(scratch, {"debug", path("bad.qs")}, "");
    // A program that does not build gives 1, while wrong usage gives 64.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "build failed: " + path("bad.qs") + "\n");
    EXPECT_EQ(runWithInput(scratch, {"debug"}, "").status, 64);
    // bad.qs would not build either, so 64 here instead of 1 also shows that the side is checked
    // before the build counts.
    EXPECT_EQ(runWithInput(scratch, {"debug", path("bad.qs"), "--side", "3"}, "").status, 64);
    CliResult help = runCli({"debug", "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"break FILE:LINE", "break FUNCTION", "delete [N]", "run",
                                "continue", "step", "next", "finish", "stepi", "print EXPR",
                                "info locals", "info globals", "info breakpoints", "backtrace",
                                "list", "until MS", "where", "hosts", "help", "quit"}) {
        // The two spaces before and the one after tie the match to a whole entry of the help:
        // without the last one, "step" would be found in "stepi".
        EXPECT_NE(help.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    }
}

TEST_F(DebugCommand, ImageUnchangedByTheLineTable) {
    for (const std::string& bot : {std::string("walker"), std::string("hunter"),
                                   std::string("defender"), std::string("painter")}) {
        const std::string source = ORTIVEX_SOURCE_DIR "/bots/" + bot + ".qs";
        ASSERT_EQ(runCli({"build", source, "-o", path(bot + ".img")}).status, 0);
        CliResult g = runCli({"build", source, "-g", "-o", path(bot + "-g.img")});
        ASSERT_EQ(g.status, 0) << g.err;
        // Compares the files whole, byte for byte, so a trace of -g anywhere in the image would
        // fail.
        EXPECT_EQ(readFile(path(bot + ".img")), readFile(path(bot + "-g.img"))) << bot;
        // The table takes its name from the image: -o walker-g.img puts it in walker-g.map.
        const std::string map = readFile(path(bot + "-g.map"));
        EXPECT_EQ(map.rfind("ortivex line table 1\ncode ", 0), 0u) << bot;
        EXPECT_NE(map.find("\nfunction main "), std::string::npos) << bot;
        EXPECT_NE(map.find(" statement\n"), std::string::npos) << bot;
    }
    write("bot.qs", kProgram);
    // Without -o the table lands beside the source under the source's name, here bot.map.
    ASSERT_EQ(runCli({"build", path("bot.qs"), "-g"}).status, 0);
    const std::string map = readFile(path("bot.map"));
    // Globals take cells in the order they are declared: counter has cell 0, table cells 1 to 4,
    // and home starts at 5 with its two members, which puts home.y in cell 6. The parameter v lies
    // at a negative frame offset, the local p at a positive one.
    for (const char* line : {"global counter int cell 0 size 1\n", "global table int[4] cell 1 size 4\n",
                             "global home struct Pos cell 5 size 2\n",
                             "parameter square v int frame -2 size 1 ", "local main p int* frame 2 ",
                             "member Pos y int offset 1\n"}) {
        EXPECT_NE(map.find(line), std::string::npos) << line << "\n" << map;
    }
}

// Every statement line the table names is the line the compiler names when that line breaks.
TEST_F(DebugCommand, LineTableAgreesWithTheCompilersErrorLines) {
    write("bot.qs", kProgram);
    ASSERT_EQ(runCli({"build", path("bot.qs"), "-g"}).status, 0);
    const std::vector<std::string> source = splitLines(kProgram);
    int checked = 0;
    for (const std::string& line : splitLines(readFile(path("bot.map")))) {
        // Keeps the entries that begin with "line " and are marked as statements; the table's
        // heading, functions and variables drop out.
        if (line.rfind("line ", 0) != 0 || line.find(" statement") == std::string::npos) continue;
        // The line number follows the last colon, so a colon earlier in the entry does no harm;
        // stoi stops at the first character that is not a digit.
        const size_t colon = line.rfind(':');
        const int number = std::stoi(line.substr(colon + 1));
        if (source[number - 1].find('}') != std::string::npos) continue;
        std::string broken;
        for (size_t k = 0; k < source.size(); ++k) {
            broken += (static_cast<int>(k) + 1 == number ? ") " : "") + source[k] + "\n";
        }
        write("broken.qs", broken);
        CliResult r = runCli({"build", path("broken.qs")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(path("broken.qs") + ":" + std::to_string(number) + ": "),
                  std::string::npos)
            << "line " << number << "\n" << r.err;
        ++checked;
    }
    // Without a minimum the test would pass having checked nothing if the filter above stopped
    // matching the table's format. kProgram has eleven lines that hold a statement and no closing
    // brace.
    EXPECT_GE(checked, 10);
}

// Reads from fd until text appears or the time runs out.
bool readUntil(int fd, std::string& seen, const std::string& text) {
    // One deadline covers the whole call: each poll gets only the time that is left, so output
    // that trickles in cannot stretch the wait beyond 20 seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // seen is never cleared, so text that arrived in an earlier call counts at once. Callers have
    // to wait for something not yet printed, which is why the test below looks for breakpoint 1
    // and then breakpoint 2.
    while (seen.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // On Linux reading the master side fails once the child has closed the terminal, so a tool
        // that ended early is noticed here and not at the deadline.
        if (n <= 0) return false;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

TEST_F(DebugCommand, TerminalSessionWithLineEditingAndHistory) {
    write("bot.qs", kProgram);
    const std::string file = path("bot.qs");
    int master = -1;
    // The child gets the new terminal as its standard input, output and error, and the parent
    // keeps the master side, where it types and reads as a user would.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set in the child alone, so the line editor finds the same kind of terminal whatever the
        // test was started from.
        setenv("TERM", "xterm", 1);
        execl(ORTIVEX_CLI, ORTIVEX_CLI, "debug", file.c_str(), static_cast<char*>(nullptr));
        // Reached only when the program could not be started. _exit ends the copy at once, without
        // running the rest of the test or the exit handlers a second time.
        _exit(127);
    }
    std::string seen;
    EXPECT_TRUE(readUntil(master, seen, "(qdb) ")) << seen;
    // "reak square", then Ctrl-A to the line's start and the missing "b".
    const std::string edited = "reak square\x01" "b\r";
    // The literal above is split because a hex escape takes in every hex digit that follows:
    // "\x01b" would be the one character 0x1b. The "::" is needed because a plain write would find
    // the fixture's own member.
    ASSERT_EQ(::write(master, edited.data(), edited.size()), static_cast<ssize_t>(edited.size()));
    EXPECT_TRUE(readUntil(master, seen, "breakpoint 1 at")) << seen;
    // Ctrl-P brings the last line back from the history.
    const std::string again = "\x10\r";
    ASSERT_EQ(::write(master, again.data(), again.size()), static_cast<ssize_t>(again.size()));
    // The number proves that the recalled line was run again: the first answer, already in seen,
    // says breakpoint 1.
    EXPECT_TRUE(readUntil(master, seen, "breakpoint 2 at")) << seen;
    const std::string quit = "quit\r";
    ASSERT_EQ(::write(master, quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
    int status = -1;
    bool ended = false;
    // Up to 400 rounds of about 50 ms, some 20 seconds in all. The terminal is read meanwhile
    // because a child blocked on a full terminal could not exit; what is read here is dropped.
    for (int k = 0; k < 400 && !ended; ++k) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        pollfd p{master, POLLIN, 0};
        char buffer[512];
        // Once the child's side is closed, poll returns at once and read fails. The sleep keeps
        // such a round at 50 ms, or the rounds would be used up before the child can be collected.
        if (!ended && poll(&p, 1, 50) > 0 && read(master, buffer, sizeof buffer) <= 0) usleep(50000);
    }
    if (!ended) {
        // A killed child is not WIFEXITED, so a session that hangs fails the check below instead
        // of holding up the test.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    close(master);
}

}  // namespace
