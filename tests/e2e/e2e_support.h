#pragma once
// What the end-to-end tests share: processes started with their output in a file and stopped
// by their id, a free TCP port, a play directory laid out as scripts/run lays it (a server
// with the sample bots in its database and a client configured for it), and waits on output.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One child process; its standard output and error go to a log file.
class Process {
public:
    ~Process() { stop(); }

    // env holds extra "NAME=value" entries; an entry "NAME=" with nothing after it removes NAME.
    bool start(const std::vector<std::string>& args, const std::string& logPath,
               const std::vector<std::string>& env = {}) {
        log = logPath;
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            bool replaced = false;
            for (const std::string& extra : env) {
                if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) {
                    replaced = true;
                }
            }
            if (!replaced) environment.push_back(entry);
        }
        for (const std::string& extra : env) {
            if (extra.back() != '=') environment.push_back(extra);
        }
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0) pid = 0;
        return r == 0;
    }

    bool running() {
        if (pid <= 0) return false;
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == 0) return true;
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid = 0;
        return false;
    }

    // Sends signal and waits up to timeoutMs for the end; then kills it. The exit status, or
    // -1 when it did not exit by itself.
    int stop(int signal = SIGTERM, int timeoutMs = 5000) {
        if (pid <= 0) return exitStatus;
        kill(pid, signal);
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (!running()) return exitStatus;
            sleepMs(20);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = 0;
        exitStatus = -1;
        return -1;
    }

    // Waits up to timeoutMs for the process to end by itself.
    int wait(int timeoutMs) {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (!running()) return exitStatus;
            sleepMs(20);
        }
        return stop(SIGKILL);
    }

    std::string output() const { return readText(log); }
    // Waits up to timeoutMs for text to appear in the output; false when the process ended or
    // the time ran out first.
    bool waitForOutput(const std::string& text, int timeoutMs) {
        for (int waited = 0; waited <= timeoutMs; waited += 20) {
            if (output().find(text) != std::string::npos) return true;
            if (!running()) return output().find(text) != std::string::npos;
            sleepMs(20);
        }
        return false;
    }

    pid_t pid = 0;
    int exitStatus = -1;
    std::string log;
};

// Runs a command to its end; returns its exit status and fills out with its output.
inline int runToEnd(const std::vector<std::string>& args, std::string& out,
                    const std::string& logPath, int timeoutMs = 60000) {
    Process p;
    if (!p.start(args, logPath)) return -1;
    int status = p.wait(timeoutMs);
    out = p.output();
    return status;
}

// A TCP port on 127.0.0.1 that nothing listens on right now.
inline int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    int port = ntohs(a.sin_port);
    close(s);
    return port;
}

// A play directory as scripts/run makes it: server/ with its settings (publish key, port) and
// the sample bots' records in database/, client/ with settings pointing at that server and the
// sample bots' sources in bots/.
struct PlayDirectory {
    std::string root;
    std::string server;
    std::string client;
    std::string key = "e2e-publish-key-4711";
    std::string version = "ortivex 1.0";
    int port = 0;

    bool prepare(const std::string& dir, const std::string& binDir, const std::string& sourceDir,
                 bool clientIsServer = false) {
        namespace fs = std::filesystem;
        root = dir;
        server = dir + "/server";
        client = dir + "/client";
        port = freePort();
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directories(server + "/database");
        fs::create_directories(client + "/docs");
        fs::copy(binDir + "/assets", server + "/assets", fs::copy_options::recursive);
        fs::copy(binDir + "/assets", client + "/assets", fs::copy_options::recursive);
        fs::copy_file(sourceDir + "/docs/quarnscript.md", client + "/docs/quarnscript.md");
        fs::create_directories(client + "/bots");
        for (const char* bot : {"defender", "hunter", "painter", "walker"}) {
            std::string name = std::string(bot) + ".qs";
            fs::copy_file(sourceDir + "/bots/" + name, client + "/bots/" + name);
        }
        std::string ports = std::to_string(port);
        writeText(server + "/assets/config.json",
                  "{\n  \"server\": {\"enable\": true, \"ip\": \"127.0.0.1\", \"listen\": " +
                      ports + ", \"version\": \"" + version +
                      "\", \"run score\": true},\n  \"keys\": [{\"key\": \"" + key + "\"}]\n}\n");
        writeText(client + "/assets/config.json",
                  std::string("{\n  \"server\": {\"enable\": ") +
                      (clientIsServer ? "true" : "false") +
                      ", \"ip\": \"127.0.0.1\", \"host\": \"\", \"listen\": " + ports +
                      ", \"version\": \"" + version + "\"},\n  \"keys\": [{\"key\": \"" + key +
                      "\"}],\n  \"home\": {\"url\": \"\"}\n}\n");
        for (const char* bot : {"defender", "hunter", "painter", "walker"}) {
            std::string out;
            int status =
                runToEnd({binDir + "/ortivex-cli", "record", sourceDir + "/bots/" + bot + ".qs",
                          "--name", bot, "--author", "Ortivex samples", "--key",
                          std::string("sample-") + bot, "-o", server + "/database/sample-" + bot},
                         out, dir + "/record.log");
            if (status != 0) return false;
        }
        return true;
    }
};

}  // namespace e2e
