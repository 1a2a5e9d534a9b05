#pragma once
// Child processes for the tests that run programs (the game, the server, the X server and the X
// tools): started without a shell, with the environment they are given, their output in a file,
// every wait on them bounded by a time-out, and stopped by their process id, at the latest when
// the object goes. Shared by the window tests and the end-to-end tests.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

inline void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

inline std::string readFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh file name in the temporary directory, unique to this process.
inline std::string scratchFileName(const std::string& stem) {
    static int counter = 0;
    return (std::filesystem::temp_directory_path() /
            (stem + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter)))
        .string();
}

// The current environment with the given "NAME=value" entries in place of the same names; an
// entry "NAME=" with nothing after it removes NAME.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& change : changes) replaced |= nameOf(entry) == nameOf(change);
        if (!replaced) environment.push_back(entry);
    }
    for (const std::string& change : changes) {
        if (change.back() != '=') environment.push_back(change);
    }
    return environment;
}

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(SIGTERM, 2000); }

    // Starts args[0] (a path, or a name looked up on PATH) with standard input from /dev/null,
    // standard output to logPath and standard error to errorPath (or logPath too when empty).
    // env: see environmentWith. passFd >= 0 is handed to the child as its descriptor 3.
    bool start(const std::vector<std::string>& args, const std::string& logPath,
               const std::vector<std::string>& env = {}, const std::string& errorPath = "",
               int passFd = -1) {
        stop();
        log = logPath;
        exitStatus = -1;
        timedOut = false;
        std::vector<std::string> environment = environmentWith(env);
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // A descriptor that is 3 already would keep its close-on-exec flag through dup2.
        int handed = passFd == 3 ? fcntl(passFd, F_DUPFD_CLOEXEC, 10) : passFd;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (errorPath.empty()) {
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        if (handed >= 0) posix_spawn_file_actions_adddup2(&actions, handed, 3);
        int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (handed >= 0 && handed != passFd) close(handed);
        if (r != 0) pid = 0;
        return r == 0;
    }

    bool running() {
        if (pid <= 0) return false;
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == 0) return true;
        exitStatus = r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid = 0;
        return false;
    }

    // Waits up to timeoutMs for the process to end by itself; then kills it. The exit status,
    // or -1 when it did not end by itself (timedOut tells a time-out from a crash).
    int wait(int timeoutMs) {
        if (waitForEnd(timeoutMs)) return exitStatus;
        timedOut = true;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = 0;
        exitStatus = -1;
        return -1;
    }

    // Sends signal and waits up to timeoutMs for the end; then kills it. The exit status, or
    // -1 when it did not exit by itself.
    int stop(int signal = SIGTERM, int timeoutMs = 5000) {
        if (pid <= 0) return exitStatus;
        kill(pid, signal);
        return wait(timeoutMs);
    }

    std::string output() const { return readFileText(log); }

    // Waits up to timeoutMs for text to appear in the output; false when the process ended or
    // the time ran out first.
    bool waitForOutput(const std::string& text, int timeoutMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (output().find(text) != std::string::npos) return true;
            if (!running()) return output().find(text) != std::string::npos;
            if (std::chrono::steady_clock::now() >= end) return false;
            sleepMs(20);
        }
    }

    pid_t pid = 0;
    int exitStatus = -1;
    bool timedOut = false;
    std::string log;

private:
    // Polls often at first (most X tools are done within milliseconds), then every 20 ms.
    bool waitForEnd(int timeoutMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (int pause = 1;; pause = pause < 20 ? pause * 2 : 20) {
            if (!running()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            sleepMs(pause);
        }
    }
};

struct CommandResult {
    int status = -1;  // the exit status; -1 when it did not start, crashed or ran out of time
    bool timedOut = false;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs args[0] (looked up on PATH) to its end, at most timeoutMs; env: see environmentWith.
inline CommandResult runCommand(const std::vector<std::string>& args,
                                const std::vector<std::string>& env = {}, int timeoutMs = 10000) {
    CommandResult result;
    std::string out = scratchFileName("ortivex-command-out");
    std::string err = scratchFileName("ortivex-command-err");
    ChildProcess p;
    if (p.start(args, out, env, err)) {
        result.status = p.wait(timeoutMs);
        result.timedOut = p.timedOut;
        result.output = readFileText(out);
        result.errors = readFileText(err);
    } else {
        result.errors = "could not start " + args[0];
    }
    std::remove(out.c_str());
    std::remove(err.c_str());
    return result;
}

// "xdotool key F8: exit status 1: <its error output>", for failure messages.
inline std::string describeRun(const std::vector<std::string>& args, const CommandResult& r) {
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
    if (r.timedOut) return line + ": no end within its time-out, stopped";
    return line + ": exit status " + std::to_string(r.status) + ": " + r.errors;
}

inline bool haveCommand(const char* name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string candidate = path.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}
