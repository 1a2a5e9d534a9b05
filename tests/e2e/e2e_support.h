#pragma once
// What the end-to-end tests share: a free TCP port and a play directory laid out as scripts/run
// lays it (a server with the sample bots in its database and a client configured for it). Their
// processes (the game, the server, the tool) are ChildProcesses: output in a file, every wait
// bounded, stopped by their id.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform_sdl/child_process.h"

namespace e2e {

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs a command to its end (at most timeoutMs); returns its exit status and fills out with its
// output.
inline int runToEnd(const std::vector<std::string>& args, std::string& out,
                    const std::string& logPath, int timeoutMs = 60000) {
    ChildProcess p;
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
