// ortivex-cli serve [--root DIR] [--reload-every MS] [--scoring-every MS] [--save-every MS]
// [-j N] [--http PORT]: the contest server without a window. The server code is the game's;
// this command gives it its settings and database, prints every line of its sink on standard
// output, starts its web part when "server.http" (or --http) gives a port, and drives its
// timers as the frame loop would, until SIGINT or SIGTERM. It is built into ortivex-cli-serve,
// to which ortivex-cli hands the command.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/command.h"
#include "cli/pool_region.h"
#include "cli/serve_usage.h"
#include "contest/server.h"
#include "platform/clock.h"
#include "text/json.h"
#include "web/web_server.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

// Console lines and output lines alike go to standard output, each as soon as it is written.
void printLine(void*, int32_t kind, const char* text) {
    if (kind == ServerConsoleLine) {
        std::printf("%s\n", text);
    } else {
        std::fputs(text, stdout);
    }
    std::fflush(stdout);
}

bool timerOption(CliArgs& args, const char* name, uint32_t& out) {
    long long value = 0;
    if (!args.intOption(name, value)) return true;
    if (value < 1 || value > 0x7FFFFFFF) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

int runServe(CliArgs& args) {
    std::string root = ".";
    args.option("--root", root);
    ServerOptions options;
    options.forceEnable = true;
    long long threads = 1;
    bool timersOk = timerOption(args, "--reload-every", options.reloadEvery) &&
                    timerOption(args, "--scoring-every", options.scoringEvery) &&
                    timerOption(args, "--save-every", options.saveEvery);
    bool haveThreads = args.intOption("-j", threads);
    // --http PORT replaces "server.http"; 0 takes any free port (the line below names it).
    long long httpPort = -1;
    bool haveHttp = args.intOption("--http", httpPort);
    if (args.bad || !timersOk || !args.positional(0, 0) || threads < 1 ||
        threads > scoringThreadsMax || (haveHttp && (httpPort < 0 || httpPort > 65535))) {
        return cliUsageError("serve");
    }
    // Without -j the setting "server.scoring threads" decides (1 when it is missing).
    options.scoringThreads = haveThreads ? static_cast<int32_t>(threads) : 0;
    const std::string configPath = root + "/assets/config.json";
    const std::string database = root + "/database";
    options.databaseDirectory = database.c_str();

    std::string config;
    if (!readWholeFile(configPath, config)) return cliCannotRead(configPath, "cannot load");
    PoolRegion documentRegion;
    if (!documentRegion.create(config.size() * 64 + 0x100000)) {
        return cliCannotRead(configPath, "cannot load");
    }
    JsonDocument settings;
    settings.init(&documentRegion.pool);
    if (!settings.load(config.c_str())) return cliCannotRead(configPath, "cannot load");

    // The game gives its server a 64 MiB pool; so does this command.
    PoolRegion serverRegion;
    if (!serverRegion.create(0x4000000)) return cliCannotRead(configPath, "cannot load");
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    ServerSink sink;
    sink.write = printLine;
    Server* server = serverCreate(&serverRegion.pool, settings, sink, options);
    if (server == nullptr) {
        std::printf("Server failed\n");
        return ExitRefused;
    }
    std::string webError;
    WebServerHandle web =
        webStart(*server, webConfigFrom(settings, haveHttp ? static_cast<int32_t>(httpPort) : -1),
                 webError);
    if (web) {
        std::printf("web server listening on %s\n", webAddress(*web).c_str());
    } else if (!webError.empty()) {
        std::printf("web server failed: %s\n", webError.c_str());
    }
    std::fflush(stdout);
    uint32_t last = clockMilliseconds();
    while (stopRequested == 0) {
        sleepMilliseconds(10);
        uint32_t now = clockMilliseconds();
        serverUpdate(*server, now - last);
        last = now;
    }
    // The web part reads the server's table: it ends first.
    web.reset();
    serverDestroy(server);
    settings.release();
    return ExitOk;
}

CliRegistration serve{"serve", serveUsage, serveSummary, runServe};

}  // namespace
