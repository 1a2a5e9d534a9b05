// Process services on POSIX.

#include "platform/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Thin wrappers over POSIX calls that share no state and turn failure into a plain value: ".", an
// empty string, false or a reason text. Where errno supplies the reason, it is read directly after
// the failing call, before another call can change it.
std::string processExecutableDirectory() {
    char path[4096];
    // readlink writes no terminator, so one byte is kept back for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return ".";
    if (slash == path) return "/";
    *slash = 0;
    return path;
}

bool processChangeDirectory(const std::string& path) {
    return chdir(path.c_str()) == 0;
}

std::string processWorkingDirectory() {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return std::string();
    return here;
}

void processIgnoreBrokenPipe() {
    signal(SIGPIPE, SIG_IGN);
}

bool processReplace(const std::string& path, const std::vector<std::string>& arguments,
                    std::string& reason) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // execv takes non-const pointers but does not change the strings; arguments owns them and
    // outlives the call.
    for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // Buffered output would vanish with the old process image, so it is written out first.
    std::fflush(nullptr);
    execv(path.c_str(), argv.data());
    reason = std::strerror(errno);
    return false;
}

int processId() {
    return static_cast<int>(getpid());
}

bool processStandardErrorIsTerminal() {
    return isatty(2) != 0;
}

std::string fileReadFailureReason(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return "no such file";
        if (errno == ENOTDIR) return "no such file (a part of the path is not a directory)";
        if (errno == EACCES) return "permission denied";
        return std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) return "not a regular file (a directory)";
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    // stat succeeds without read permission on the file itself, hence this separate test.
    if (::access(path.c_str(), R_OK) != 0) {
        return errno == EACCES ? "permission denied" : std::strerror(errno);
    }
    return "read error";
}
