#pragma once
// The ortivex-cli command table. Each command lives in its own file and registers itself with
// a static CliRegistration, so adding a command is one small file:
//
//   static int runJson(CliArgs& args) { ... }
//   static CliRegistration json{"json", "json FILE PATH", "Finds a value in a JSON file.",
//   runJson};

#include <string>
#include <vector>

// Exit codes of the contract.
enum CliExit { ExitOk = 0, ExitRefused = 1, ExitUnreadable = 2, ExitUsage = 64 };

// The words after the command name, with helpers for options. Options are taken out as they are
// read; whatever remains must be the positional arguments.
struct CliArgs {
    std::vector<std::string> words;
    bool bad = false;  // an option lacked its value or a number was malformed
    // What was wrong with the words, for the usage error ("unknown option '--x'"); the first
    // problem found is kept. Commands may set it before they call cliUsageError.
    std::string problem;

    bool flag(const std::string& name);                         // --name present
    bool option(const std::string& name, std::string& out);     // --name VALUE
    std::vector<std::string> options(const std::string& name);  // repeatable --name VALUE
    bool intOption(const std::string& name, long long& out);
    // True when no word left starts with "-" (other than "-" itself) and the count is in range.
    bool positional(size_t minimum, size_t maximum);
};

struct CliCommand {
    const char* name;
    const char* usage;    // "json FILE PATH"
    const char* summary;  // one line
    int (*run)(CliArgs& args);
    // What "COMMAND --help" prints after the usage and the summary: each option and the output
    // lines explained. Null for a command that has no more to say.
    const char* help = nullptr;
};

struct CliRegistration {
    CliRegistration(const char* name, const char* usage, const char* summary,
                    int (*run)(CliArgs& args), const char* help = nullptr);
};

const std::vector<CliCommand>& cliCommands();
// The arguments of the command that runs now (set by main), or null.
CliArgs* cliCurrentArgs();
void setCliCurrentArgs(CliArgs* args);
// Prints "ortivex-cli: PROBLEM" when the current arguments name one (an unknown option, a
// missing value, a word too many), then "usage: ortivex-cli USAGE", to standard error, and
// returns ExitUsage.
int cliUsageError(const char* commandName);
// Reads a whole file; false when it cannot be read (a directory cannot).
bool readWholeFile(const std::string& path, std::string& out);
bool writeWholeFile(const std::string& path, const void* data, size_t size);
// Why path cannot be read, as the system tells it: "no such file", "not a regular file (a
// directory)", "permission denied", ...
std::string readFailureReason(const std::string& path);
// A command's answer to an input it cannot read: prints line (when given) on standard output,
// "ortivex-cli: cannot read PATH: REASON" on standard error, and returns ExitUnreadable.
int cliCannotRead(const std::string& path, const char* line = nullptr);
// The path of a file of the tool's assets: "assets/NAME" beside the executable when it is
// there, else relative to the working directory as given.
std::string cliAssetPath(const std::string& relative);
// The same for an output it cannot write: "ortivex-cli: cannot write PATH", ExitUnreadable.
int cliCannotWrite(const std::string& path);
// Replaces the extension of path (or appends when it has none).
std::string replaceExtension(const std::string& path, const char* extension);
