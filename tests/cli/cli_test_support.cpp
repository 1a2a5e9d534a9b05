// The scratch directories, program runs and whole-file helpers of the ortivex-cli tests.

#include "cli/cli_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

// Gives a test a private directory, runs programs with their output caught in files there, and
// reads and writes files whole. The ScratchDir constructor sets root, from which the directory's
// paths are built; runCli puts the tool in front of the arguments and hands over to run, which
// spawns the child, polls for its end and then reads the two output files back. An empty root
// marks a directory that could not be made: run then starts nothing and the destructor removes
// nothing. The output files have fixed names, so each run in a directory replaces the output of
// the one before.
extern char** environ;

namespace clitest {

namespace {

// The running test's suite and name, reduced to letters, digits and '_' so that they can stand
// in a file name (a parameterised test's name holds '/').
std::string testLabel() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test info is null and the label stays empty.
    std::string label = info ? std::string(info->test_suite_name()) + "_" + info->name() : "";
    for (char& c : label) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) c = '_';
    }
    return label;
}

}  // namespace

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Tested after close, so that bytes lost in the final flush count as a failure too, not just a
    // file that did not open.
    if (!out) ADD_FAILURE() << "cannot write " << path;
    return path;
}

std::string writeFile(const std::string& path, const Bytes& bytes) {
    return writeFile(path,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    // "a\n\nb\n" gives "a", "" and "b": an empty line is kept, but the last line end adds none,
    // because at then equals the size.
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

ScratchDir::ScratchDir() {
    std::string pattern = ::testing::TempDir() + "ortivex_" + testLabel() + "_XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable copy with its
    // own terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a scratch directory from " << pattern << ": "
                      << std::strerror(errno);
        return;
    }
    root = name.data();
}

ScratchDir::~ScratchDir() {
    if (root.empty()) return;
    // With an error_code remove_all reports a failed removal there instead of throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string ScratchDir::path(const std::string& name) const {
    return root + "/" + name;
}

std::string ScratchDir::write(const std::string& name, std::string_view bytes) const {
    return writeFile(path(name), bytes);
}

std::string ScratchDir::write(const std::string& name, const Bytes& bytes) const {
    return writeFile(path(name), bytes);
}

CliResult ScratchDir::run(const Args& argv) const {
    CliResult result{"", "", -1};
    if (argv.empty() || root.empty()) return result;
    const std::string outPath = path(".run.stdout");
    const std::string errPath = path(".run.stderr");
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t child = 0;
    // The error comes back as the return value, not in errno; result still holds status -1 at this
    // point.
    const int failed = posix_spawnp(&child, words[0], &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return result;

    // A tool run never holds the test without bound: one that has not ended after the limit is
    // killed and reported as such.
    constexpr int kLimitMs = 240000;
    int status = 0;
    int waited = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        // An interrupted wait is no failure: it falls through to the sleep and is tried again.
        if (done < 0 && errno != EINTR) return result;
        if (waited >= kLimitMs) {
            kill(child, SIGKILL);
            // Collects the killed child before its files are read, so it can write nothing more
            // and leaves no zombie.
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            result.out = readFile(outPath);
            result.err = readFile(errPath) + "\n(ortivex-cli did not end within 240 s: killed)\n";
            return result;
        }
        usleep(2000);
        // Counts the time slept, not the time on a clock: the limit is 120000 rounds of 2 ms, and
        // the real wait is somewhat longer.
        waited += 2;
    }
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    // A child ended by a signal has no exit status and gives -1, but what it printed is still
    // returned.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

CliResult ScratchDir::runCli(const Args& arguments) const {
    Args argv{ORTIVEX_CLI};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv);
}

}  // namespace clitest
