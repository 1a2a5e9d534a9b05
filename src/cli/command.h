#pragma once
// The ortivex-cli command table. Each command lives in its own file and registers itself with
// a static CliRegistration, so adding a command is one small file:
//
//   static int runJson(CliArgs& args) { ... }
//   static CliRegistration json{"json", "json FILE PATH", "Finds a value in a JSON file.", runJson};

#include <string>
#include <vector>

// Exit codes of the contract.
enum CliExit { ExitOk = 0, ExitRefused = 1, ExitUnreadable = 2, ExitUsage = 64 };

// The words after the command name, with helpers for options. Options are taken out as they are
// read; whatever remains must be the positional arguments.
struct CliArgs {
    std::vector<std::string> words;
    bool bad = false;  // an option lacked its value or a number was malformed

    bool flag(const std::string& name);                   // --name present
    bool option(const std::string& name, std::string& out);  // --name VALUE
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
};

struct CliRegistration {
    CliRegistration(const char* name, const char* usage, const char* summary,
                    int (*run)(CliArgs& args));
};

const std::vector<CliCommand>& cliCommands();
// Prints "usage: ortivex-cli USAGE" to standard error and returns ExitUsage.
int cliUsageError(const char* commandName);
// Reads a whole file; false when it cannot be read (a directory cannot).
bool readWholeFile(const std::string& path, std::string& out);
bool writeWholeFile(const std::string& path, const void* data, size_t size);
// A command's answer to an input it cannot read: prints line (when given) on standard output,
// "ortivex-cli: cannot read PATH" on standard error, and returns ExitUnreadable.
int cliCannotRead(const std::string& path, const char* line = nullptr);
// The same for an output it cannot write: "ortivex-cli: cannot write PATH", ExitUnreadable.
int cliCannotWrite(const std::string& path);
// Replaces the extension of path (or appends when it has none).
std::string replaceExtension(const std::string& path, const char* extension);
