#pragma once
// A virtual X server for tests that open real windows: started on a display it chooses
// itself (-displayfd), waited for until it answers, and stopped by its process id. Also the
// X tools the tests drive it with (xdotool for input, import for screenshots), run without a
// shell.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs argv[0] (looked up on PATH) with the arguments; its standard output is returned.
inline CommandResult runCommand(const std::vector<std::string>& args) {
    CommandResult result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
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

class XSession {
public:
    ~XSession() { stop(); }

    // Starts Xvfb with one screen of the given size and sets DISPLAY for this process.
    bool start(int width = 1280, int height = 1024) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::string fd = std::to_string(fds[1]);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                         screen, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            pid = 0;
            return false;
        }
        // Xvfb writes the display number once it accepts connections.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        return true;
    }

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = 0;
    }

    std::string display;

private:
    pid_t pid = 0;
};

// An RGB screenshot of one X window, width * height * 3 bytes, from the X server itself.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    unsigned char at(int x, int y, int channel) const {
        return rgb[(static_cast<size_t>(y) * width + x) * 3 + channel];
    }
};

inline bool captureWindow(const std::string& window, int width, int height, Screenshot& shot,
                          const std::string& pngCopy = "") {
    std::string raw = "/tmp/ortivex-shot-" + std::to_string(getpid()) + ".rgb";
    CommandResult r = runCommand({"import", "-window", window, "-depth", "8", "rgb:" + raw});
    if (r.status != 0) return false;
    if (!pngCopy.empty()) runCommand({"import", "-window", window, pngCopy});
    FILE* f = std::fopen(raw.c_str(), "rb");
    if (f == nullptr) return false;
    shot.width = width;
    shot.height = height;
    shot.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    size_t got = std::fread(shot.rgb.data(), 1, shot.rgb.size(), f);
    std::fclose(f);
    std::remove(raw.c_str());
    return got == shot.rgb.size();
}
