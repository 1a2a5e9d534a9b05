// ortivex-cli: the contestant's toolchain and the maintainer's test bench. It only handles
// arguments and printing; every result comes from the system's libraries.

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/command.h"

namespace {
void printHelp(FILE* out) {
    std::fprintf(out, "usage: ortivex-cli COMMAND [ARGS]\n\ncommands:\n");
    for (const CliCommand& c : cliCommands()) {
        // A long usage gets the summary on a line of its own.
        if (std::strlen(c.usage) > 44) {
            std::fprintf(out, "  %s\n  %-44s %s\n", c.usage, "", c.summary);
        } else {
            std::fprintf(out, "  %-44s %s\n", c.usage, c.summary);
        }
    }
    std::fprintf(out, "\n'ortivex-cli COMMAND --help' shows one command.\n");
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printHelp(stderr);
        return ExitUsage;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printHelp(stdout);
        return ExitOk;
    }
    for (const CliCommand& c : cliCommands()) {
        if (name != c.name) continue;
        CliArgs args;
        for (int i = 2; i < argc; ++i) args.words.emplace_back(argv[i]);
        if (args.flag("--help") || args.flag("-h")) {
            std::printf("usage: ortivex-cli %s\n%s\n", c.usage, c.summary);
            if (c.help != nullptr) std::printf("\n%s", c.help);
            return ExitOk;
        }
        setCliCurrentArgs(&args);
        const int status = c.run(args);
        setCliCurrentArgs(nullptr);
        return status;
    }
    std::fprintf(stderr, "ortivex-cli: unknown command '%s'\n", name.c_str());
    printHelp(stderr);
    return ExitUsage;
}
