// ortivex-cli record, record-show, battle and tournament: the exact output lines, the record
// file they write and read, programs given as sources, images and records, failures and
// usage, and a tournament that prints the same for every thread count.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "battle/program_record.h"
#include "cli/cli_test_support.h"
#include "runtime/checksum.h"

namespace {

using namespace clitest;
using BattleCommands = CliTest;

// Ends in a slash, so a bot's file name is appended directly.
const std::string botDir = std::string(ORTIVEX_SOURCE_DIR) + "/bots/";

// Never moves and never returns, so in the battles below this side ends with one painted tile.
const char kIdle[] =
    "#name \"main\"\n#include \"stdlib.h\"\nexport void main() { while (1) { } }\n";
// Makes one move and returns. The battle starts main again after it ends, which is why this single
// call still carries the unit across the whole map.
const char kRunner[] =
    "#name \"main\"\n#include \"stdlib.h\"\nexport void main() { MoveRight(); }\n";

// Reads four bytes, lowest first, without a bounds check, so the caller must know that at + 4 lies
// within the string. The top byte is widened to unsigned before the shift because a value of 128
// or more would not fit a signed int. The seed 4000000000 is stored as 00 28 6B EE, and its last
// byte needs this.
uint32_t le32(const std::string& bytes, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The seed is above 2147483647, the largest signed 32-bit value, so it survives the round trip
// only if it is handled as unsigned from option to file to printout.
TEST_F(BattleCommands, RecordWritesASealedRecord) {
    const std::string source = write("bot.qs", kRunner);
    CliResult r = runCli({"record", source, "--name", "runner", "--author", "ann", "--key", "k9",
                          "--seed", "4000000000", "-o", path("bot.rec")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
    const std::string rec = readFile(path("bot.rec"));
    // The reads below use fixed offsets, so a file of the wrong size must end the test here.
    ASSERT_EQ(rec.size(), programRecordSize);
    // The three texts sit in 32-byte fields at 0, 32 and 64. Comparing them as C strings also
    // checks that a zero byte follows each text.
    EXPECT_STREQ(rec.c_str(), "runner");
    EXPECT_STREQ(rec.c_str() + 32, "ann");
    EXPECT_STREQ(rec.c_str() + 64, "k9");
    // sizeof counts the literal's closing zero, which is not part of the source text, hence the
    // minus one.
    EXPECT_EQ(rec.substr(recordSourceOffset, sizeof kRunner - 1), kRunner);
    EXPECT_EQ(rec.substr(recordImageOffset, 4), "QASM");
    EXPECT_GT(le32(rec, recordImageSizeOffset), 84u);
    EXPECT_EQ(le32(rec, recordSeedOffset), 4000000000u);
    // The checksum covers the bytes in front of its own field, so it has to be computed after all
    // of them are final.
    EXPECT_EQ(le32(rec, recordChecksumOffset), crc32(rec.data(), recordChecksumOffset));
    // The default picture is the gear, not an empty square.
    bool painted = false;
    // The picture starts at 96, directly behind the three 32-byte text fields. One nonzero byte is
    // enough to pass.
    for (uint32_t i = 0; i < recordPictureBytes; ++i) painted = painted || rec[96 + i] != 0;
    EXPECT_TRUE(painted);

    // Reads the same file back through the tool. The image size is taken from the record, so a
    // change in the compiler's output does not break this expectation.
    r = runCli({"record-show", path("bot.rec")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "name \"runner\"\nauthor \"ann\"\nkey \"k9\"\nimage size " +
                         std::to_string(le32(rec, recordImageSizeOffset)) +
                         "\nbattles 0\nwins 0\nscore 0\nseed 4000000000\nchecksum ok\n");
}

// A refusal is an ordinary answer: the reason goes to standard output as a single line and the
// status is 1, unlike the 64 and 2 used for bad usage and unreadable files.
TEST_F(BattleCommands, RecordRefusesWhatTheJoinPageRefuses) {
    struct Case {
        std::string source;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"#name \"main\"\nvoid main() { x = ; }\n", "compile failed\n"},
        {"#name \"main\"\nvoid main() { string s; s = \"a\"; }\n", "join.quarnscript limit\n"},
        {"#name \"main\"\nint g[2000];\nvoid main() { g[1] = 1; }\n", "join.heap overflow\n"},
        {std::string(16384, ' '), "size too large(>32kb)\n"},
    };
    // The cases share bad.qs and bad.rec. The source is overwritten each time, and the record must
    // stay absent throughout, so a file written by one case would also fail those after it.
    for (const Case& c : cases) {
        const std::string source = write("bad.qs", c.source);
        CliResult r =
            runCli({"record", source, "--name", "n", "--author", "a", "-o", path("bad.rec")});
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(r.out, c.line);
        EXPECT_EQ(readFile(path("bad.rec")), "") << "nothing written";
    }
}

TEST_F(BattleCommands, RecordUsageErrors) {
    const std::string source = write("bot.qs", kRunner);
    // One character too many: a 32-byte field must also hold the closing zero, which leaves 31 for
    // the text.
    const std::string longText(32, 'x');
    // The first three rows each leave out one required option: the name, the author or the output.
    // The next three overfill one text field each, and the last gives a negative seed.
    const std::vector<Args> bad = {
        {"record", source, "--author", "a", "-o", path("o")},
        {"record", source, "--name", "n", "-o", path("o")},
        {"record", source, "--name", "n", "--author", "a"},
        {"record", source, "--name", longText, "--author", "a", "-o", path("o")},
        {"record", source, "--name", "n", "--author", longText, "-o", path("o")},
        {"record", source, "--name", "n", "--author", "a", "--key", longText, "-o", path("o")},
        {"record", source, "--name", "n", "--author", "a", "--seed", "-1", "-o", path("o")},
    };
    for (const Args& args : bad) {
        CliResult r = runCli(args);
        EXPECT_EQ(r.status, 64) << args[3];
        EXPECT_EQ(r.out, "");
    }
    // The command line is correct here and only the file is missing, so the status is 2 instead of
    // 64.
    CliResult r =
        runCli({"record", path("missing.qs"), "--name", "n", "--author", "a", "-o", path("o")});
    EXPECT_EQ(r.status, 2);
    r = runCli(
        {"record", source, "--name", "n", "--author", "a", "--picture", source, "-o", path("o")});
    EXPECT_EQ(r.status, 2) << "a source is no picture";
}

TEST_F(BattleCommands, RecordShowEarlierFormatAndOtherFiles) {
    // Built by hand from zeros, so the record has no marker, only its texts, its counts and its
    // length.
    std::string old(earlierRecordSize, '\0');
    std::memcpy(&old[0], "elder", 5);
    std::memcpy(&old[32], "auth", 4);
    // Numbers are stored lowest byte first, so for values this small setting the first byte of
    // each field is enough; the other three stay zero.
    old[42080] = 100;  // image size
    old[42084] = 7;    // battles
    old[42088] = 2;    // wins
    CliResult r = runCli({"record-show", write("old.rec", old)});
    EXPECT_EQ(r.status, 0);
    // The earlier format is announced on a line of its own, and no score, seed or checksum lines
    // follow.
    EXPECT_EQ(r.out,
              "format earlier\nname \"elder\"\nauthor \"auth\"\nkey \"\"\nimage size 100\n"
              "battles 7\nwins 2\n");

    std::string rec(programRecordSize, '\0');
    // The tab must come out as a backslash and a t, so that a name cannot disturb the line layout
    // of the output.
    std::memcpy(&rec[0], "a\tb", 3);
    // 12.5 has an exact binary form, so the printed text does not depend on rounding.
    const float score = 12.5f;
    std::memcpy(&rec[recordScoreOffset], &score, 4);
    r = runCli({"record-show", write("raw.rec", rec)});
    EXPECT_EQ(r.status, 0);
    // The checksum field was never filled in. A mismatch is only reported as "wrong": the record
    // is still shown and the status stays 0.
    EXPECT_EQ(r.out,
              "name \"a\\tb\"\nauthor \"\"\nkey \"\"\nimage size 0\nbattles 0\nwins 0\n"
              "score 12.5\nseed 0\nchecksum wrong\n");

    // A length of 100 fits neither format. The file could be read, so this is status 1, while the
    // missing file below gives 2.
    r = runCli({"record-show", write("short.rec", std::string(100, 'x'))});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "not a program record\n");
    r = runCli({"record-show", path("none.rec")});
    EXPECT_EQ(r.status, 2);
}

// The runner fills the 16 tiles of its row and is then held by the edge, while the idle side keeps
// its start tile, giving 16 to 1. Neither side dies, so the battle runs its full 256000 ms.
TEST_F(BattleCommands, BattleOfSourcesPrintsTheResultLines) {
    CliResult r = runCli({"battle", write("runner.qs", kRunner), write("idle.qs", kIdle)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "result 1\npainted 16 1\ntime 256000\nside 1 dead 0 halted 0\n"
              "side 2 dead 0 halted 0\n");
}

TEST_F(BattleCommands, TraceLinesEverySecond) {
    CliResult r =
        runCli({"battle", write("runner.qs", kRunner), write("idle.qs", kIdle), "--trace"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = splitLines(r.out);
    // One trace line for each of the 256 seconds, then the five result lines: result, painted,
    // time and one for each side.
    ASSERT_EQ(lines.size(), 256u + 5u);
    // The view is 768 wide for 16 tiles, so a tile measures 48 and the first centre is at 24. One
    // move takes the runner to about 24 + 48 = 72, and the last tile's centre is 15 * 48 + 24 =
    // 744, where it stands in the final trace line.
    EXPECT_EQ(lines[0], "t 1000 u1 72.0000229 24 u2 744 744 p 2 1");
    EXPECT_EQ(lines[255], "t 256000 u1 744 24 u2 744 744 p 16 1");
    EXPECT_EQ(lines[256], "result 1");
}

TEST_F(BattleCommands, ImagesAndRecordsPlayLikeTheirSources) {
    const std::string runner = write("runner.qs", kRunner);
    ASSERT_EQ(runCli({"build", runner, "-o", path("runner.img")}).status, 0);
    ASSERT_EQ(
        runCli({"record", runner, "--name", "r", "--author", "a", "-o", path("runner.rec")}).status,
        0);
    const std::string idle = write("idle.qs", kIdle);
    // The idle program takes side 1 this time, so the runner is loaded as side 2 and the result is
    // the mirror of the earlier battle.
    const std::string expected = runCli({"battle", idle, runner}).out;
    EXPECT_EQ(runCli({"battle", idle, path("runner.img")}).out, expected);
    EXPECT_EQ(runCli({"battle", idle, path("runner.rec")}).out, expected);
    // Pins the shared output itself; without this, three runs that all failed in the same way
    // would also compare equal.
    EXPECT_EQ(expected,
              "result 2\npainted 1 16\ntime 256000\nside 1 dead 0 halted 0\n"
              "side 2 dead 0 halted 0\n");
}

// An image that cannot be loaded is a valid entry that loses at time 0 with status 0. A source
// that does not compile, or a file of no known kind, is an error of the call and no battle is
// reported.
TEST_F(BattleCommands, ProgramsThatCannotPlayLoseWithoutAFight) {
    const std::string idle = write("idle.qs", kIdle);
    const std::string junk = write("junk.img", std::string(200, 'j'));
    CliResult r = runCli({"battle", junk, idle});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "result 2\npainted 0 0\ntime 0\nside 1 dead 0 halted 0\nside 2 dead 0 halted 0\n");
    // With neither side able to play the result is 3, a draw.
    r = runCli({"battle", junk, junk});
    EXPECT_EQ(r.out.substr(0, 9), "result 3\n");

    r = runCli({"battle", write("bad.qs", "#name \"main\"\nvoid main() { x = ; }\n"), idle});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "build failed: " + path("bad.qs") + "\n");
    EXPECT_NE(r.err.find("compile failed"), std::string::npos);

    r = runCli({"battle", write("odd.bin", "not a record"), idle});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(runCli({"battle", idle}).status, 64);
    // Here --frames comes without --every.
    EXPECT_EQ(runCli({"battle", idle, idle, "--frames", path("f")}).status, 64);
    EXPECT_EQ(runCli({"battle", idle, idle, "--seed1", "x"}).status, 64);
}

TEST_F(BattleCommands, PicturesOfTheView) {
    const std::string hunter = botDir + "hunter.qs";
    const std::string walker = botDir + "walker.qs";
    const std::string frames = path("frames/deep");  // made as needed
    CliResult r = runCli({"battle", hunter, walker, "--png", path("end.png"), "--frames", frames,
                          "--every", "10000"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The same battle without drawing serves as the reference.
    CliResult plain = runCli({"battle", hunter, walker});
    EXPECT_EQ(r.out, plain.out) << "drawing never changes the battle";
    CliResult png = runCli({"png", path("end.png")});
    EXPECT_EQ(png.out.substr(0, 8), "768x768 ");
    // The number in a frame's name advances by the --every value, so the second picture of this
    // run is 010000.
    EXPECT_NE(readFile(frames + "/frame-000000.png"), "");
    EXPECT_NE(readFile(frames + "/frame-010000.png"), "");
}

// The program turns right or down by the parity of Rand, so a different seed can show up as a
// different path. The trace is compared because two paths may still end in the same result lines.
TEST_F(BattleCommands, SeedsReachRand) {
    const char rand[] =
        "#name \"main\"\n#include \"stdlib.h\"\n"
        "export void main() { if (Rand() % 2 == 0) MoveRight(); else MoveDown(); }\n";
    const std::string source = write("rand.qs", rand);
    const std::string idle = write("idle.qs", kIdle);
    std::vector<std::string> outs;
    for (const char* seed : {"0", "1", "2", "3", "4", "5"}) {
        outs.push_back(runCli({"battle", source, idle, "--seed1", seed, "--trace"}).out);
    }
    EXPECT_EQ(outs[0], runCli({"battle", source, idle, "--trace"}).out) << "the default is 0";
    bool differ = false;
    // A single seed that departs from seed 0 is enough, since several seeds may well give the same
    // parities.
    for (const std::string& o : outs) differ = differ || o != outs[0];
    EXPECT_TRUE(differ);
}

TEST_F(BattleCommands, ARecordKeepsItsOwnSeed) {
    const char rand[] =
        "#name \"main\"\n#include \"stdlib.h\"\n"
        "export void main() { if (Rand() % 2 == 0) MoveRight(); else MoveDown(); }\n";
    const std::string source = write("rand.qs", rand);
    const std::string idle = write("idle.qs", kIdle);
    ASSERT_EQ(runCli({"record", source, "--name", "r", "--author", "a", "--seed", "3", "-o",
                      path("r.rec")})
                  .status,
              0);
    // The plain source played with --seed1 3 is the reference for the record that was made with
    // seed 3.
    const std::string seeded = runCli({"battle", source, idle, "--seed1", "3", "--trace"}).out;
    EXPECT_EQ(runCli({"battle", path("r.rec"), idle, "--trace"}).out, seeded);
    // The option does not override a record: the seed stored in it still decides, although 9 is
    // asked for.
    EXPECT_EQ(runCli({"battle", path("r.rec"), idle, "--seed1", "9", "--trace"}).out, seeded);

    // An earlier-format record plays after conversion (with seed 0).
    const std::string rec = readFile(path("r.rec"));
    // Rebuilds the record in the earlier layout. The part before the image is copied as it stands,
    // but the image size has a different offset there. The seed is not carried over, so the result
    // must match the source played without a seed.
    std::string old(earlierRecordSize, '\0');
    std::memcpy(&old[0], rec.data(), recordImageOffset);
    const uint32_t size = le32(rec, recordImageSizeOffset);
    // memcpy does not check lengths, so the size read from the file is bounded before it is used.
    ASSERT_LE(size, 16384u);
    std::memcpy(&old[recordImageOffset], rec.data() + recordImageOffset, size);
    std::memcpy(&old[earlierImageSizeOffset], rec.data() + recordImageSizeOffset, 4);
    const std::string earlier = write("old.rec", old);
    EXPECT_EQ(runCli({"battle", earlier, idle, "--trace"}).out,
              runCli({"battle", source, idle, "--trace"}).out);
}

TEST_F(BattleCommands, TournamentIsTheSameOnEveryThreadCount) {
    Args args = {"tournament"};
    for (const char* bot : {"defender", "hunter", "painter", "walker"}) {
        args.push_back(botDir + bot + ".qs");
    }
    args.push_back("--pairs");
    args.push_back("--seed");
    args.push_back("77");
    std::string first;
    for (const char* threads : {"1", "2", "5"}) {
        // A fresh copy for each round keeps the -j options from piling up.
        Args a = args;
        a.push_back("-j");
        a.push_back(threads);
        CliResult r = runCli(a);
        ASSERT_EQ(r.status, 0) << r.err;
        // The single-threaded run becomes the reference that the runs with 2 and 5 threads must
        // match byte for byte.
        if (first.empty()) first = r.out;
        EXPECT_EQ(r.out, first) << threads;
    }
    // Six pairs in order, then four table lines with the ratio's six decimals.
    EXPECT_EQ(first.substr(0, 13), "pair 0 1 resu");
    size_t lines = 0;
    for (char c : first) lines += c == '\n';
    // Four programs make 4 * 3 / 2 = 6 pairs, and with one table line for each program that gives
    // 10. Each program meets the three others, hence "battles 3" below.
    EXPECT_EQ(lines, 10u);
    EXPECT_NE(first.find("\n1 \""), std::string::npos);
    EXPECT_NE(first.find(" battles 3 ratio "), std::string::npos);
}

TEST_F(BattleCommands, TournamentTableOrder) {
    // The runner beats both idlers; the idlers tie with each other. Equal ratios keep the order
    // given.
    const std::string runner = write("runner.qs", kRunner);
    const std::string idleA = write("idle_a.qs", kIdle);
    const std::string idleB = write("idle_b.qs", kIdle);
    CliResult r = runCli({"tournament", idleA, runner, idleB, "-j", "2", "--pairs"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Program 1 wins pairs 0 1 and 1 2, so its ratio is 2 / 2. Pair 0 2 is a draw, which counts as
    // a battle but not as a win, so both idlers have 0 / 2. The table shows the file name without
    // its extension.
    EXPECT_EQ(r.out,
              "pair 0 1 result 2\npair 0 2 result 3\npair 1 2 result 1\n"
              "1 \"runner\" wins 2 battles 2 ratio 1.000000\n"
              "2 \"idle_a\" wins 0 battles 2 ratio 0.000000\n"
              "3 \"idle_b\" wins 0 battles 2 ratio 0.000000\n");
    EXPECT_EQ(runCli({"tournament", runner, "-j", "0"}).status, 64);
}

// Runs the tool with standard error on a terminal (a pseudo-terminal of its own) and standard
// output on a pipe; returns what each received. Every wait is bounded.
CliResult runWithTerminalError(const Args& arguments) {
    // The status stays -1 if the terminal, the pipe or the child cannot be made.
    CliResult result{"", "", -1};
    int master = -1, slave = -1;
    int out[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
    if (pipe(out) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    // The child has no use for the parent's ends and must not keep them open.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, master);
    std::vector<std::string> words = {ORTIVEX_CLI};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into the strings in words, so the list must be complete before they are
    // taken and must outlive the spawn call.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, ORTIVEX_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its copies of the child's ends. If it kept them, the streams would never
    // report their end and the loop below would run until the deadline.
    close(slave);
    close(out[1]);
    if (spawned != 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool outOpen = true, errOpen = true;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {master, POLLIN, 0}};
        // The wait ends after 200 ms at the latest, so the deadline is checked again even when the
        // child prints nothing.
        if (poll(fds, 2, 200) <= 0) continue;
        char buffer[4096];
        // Any event counts, not just readable data: a hang-up also leads to read, whose result of
        // zero or less marks the stream as finished.
        if (fds[0].revents) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n > 0) result.out.append(buffer, static_cast<size_t>(n));
            else outOpen = false;
        }
        if (fds[1].revents) {
            const ssize_t n = read(master, buffer, sizeof buffer);  // EIO once the child is gone
            if (n > 0) result.err.append(buffer, static_cast<size_t>(n));
            else errOpen = false;
        }
    }
    int status = 0;
    // A stream still open here means the deadline passed. The child is killed first so that
    // waitpid cannot block, and the status then becomes -1 because it did not exit by itself.
    if (outOpen || errOpen) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(out[0]);
    close(master);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The progress line goes to a terminal only; standard output is the contract's lines either way.
TEST_F(BattleCommands, TournamentProgressOnlyOnATerminal) {
    const std::string runner = write("runner.qs", kRunner);
    const std::string idleA = write("idle_a.qs", kIdle);
    const std::string idleB = write("idle_b.qs", kIdle);
    // Three programs make three pairs, which is where the "3/3 battles" below comes from.
    const Args args = {"tournament", idleA, runner, idleB, "-j", "1"};
    CliResult piped = runCli(args);
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    CliResult terminal = runWithTerminalError(args);
    ASSERT_EQ(terminal.status, 0) << terminal.err;
    // The lines on standard output must be identical in both runs; only standard error may depend
    // on the terminal.
    EXPECT_EQ(terminal.out, piped.out);
    EXPECT_NE(terminal.err.find("3/3 battles"), std::string::npos) << terminal.err;
    EXPECT_NE(terminal.err.find("/s"), std::string::npos) << terminal.err;
    EXPECT_NE(terminal.err.find(" left"), std::string::npos) << terminal.err;
}

}  // namespace
