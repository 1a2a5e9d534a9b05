// ortivex-cli serve: hands the command, with its words as given, to ortivex-cli-serve beside
// this executable, which replaces this process (same process number, streams and exit code).

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/serve_usage.h"
#include "platform/process.h"

namespace {

int relayServe(CliArgs& args) {
    const std::string path = processExecutableDirectory() + "/" + serveExecutable;
    std::vector<std::string> arguments{path, "serve"};
    arguments.insert(arguments.end(), args.words.begin(), args.words.end());
    std::string reason;
    processReplace(path, arguments, reason);
    std::fprintf(stderr, "ortivex-cli: cannot start %s: %s\n", path.c_str(), reason.c_str());
    return ExitUnreadable;
}

CliRegistration serve{"serve", serveUsage, serveSummary, relayServe};

}  // namespace
