#pragma once
// What every ortivex-cli test needs: a scratch directory of its own, the tool run with a list of
// arguments, and files written and read whole. CTest runs each test case as its own process, all
// at once, so nothing here uses a fixed file name outside the case's own scratch directory, and
// nothing passes through a shell, so a path or an argument reaches the tool exactly as given.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clitest {

using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

// One finished run of a program.
struct CliResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status;       // the exit status; -1 when the program could not start or did not exit
};

// The whole file, empty when it cannot be read.
std::string readFile(const std::string& path);
Bytes readBytes(const std::string& path);
// Writes the file whole (a failure is a test failure); returns path.
std::string writeFile(const std::string& path, std::string_view bytes);
std::string writeFile(const std::string& path, const Bytes& bytes);
// The lines of a text (a program's output, a file), without their line ends.
std::vector<std::string> splitLines(const std::string& text);

// A directory made for the running test (unique to the process and the test, below
// ::testing::TempDir()) and removed with everything in it when the object goes. Programs run
// from here keep their output in it while they run.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The directory itself, without a trailing slash.
    const std::string& dir() const { return root; }
    // The path of a file in the directory (the file need not exist).
    std::string path(const std::string& name) const;
    // Writes the file in the directory; returns its path.
    std::string write(const std::string& name, std::string_view bytes) const;
    std::string write(const std::string& name, const Bytes& bytes) const;

    // Runs argv[0] (looked up on PATH when it holds no slash) with the other words as its
    // arguments, standard input empty, in the test's working directory, and waits for it.
    CliResult run(const Args& argv) const;
    // Runs ortivex-cli with these arguments.
    CliResult runCli(const Args& arguments) const;

private:
    std::string root;
};

// A test fixture holding one scratch directory, with its helpers at hand.
class CliTest : public ::testing::Test {
protected:
    ScratchDir scratch;

    std::string path(const std::string& name) const { return scratch.path(name); }
    std::string write(const std::string& name, std::string_view bytes) const {
        return scratch.write(name, bytes);
    }
    std::string write(const std::string& name, const Bytes& bytes) const {
        return scratch.write(name, bytes);
    }
    CliResult runCli(const Args& arguments) const { return scratch.runCli(arguments); }
};

}  // namespace clitest
