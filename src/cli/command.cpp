// The command table and the shared argument helpers of ortivex-cli.

#include "cli/command.h"
#include "platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {
// Keeps the list of commands and does the work they share: taking options out of the argument
// words, explaining wrong usage, and moving whole files in and out of memory. Registrations append
// to one list, which the lookups then read. The option helpers erase the words they recognise and
// keep the first problem found, so a command reads its options first and calls positional last,
// when a leftover dash word counts as an unknown option. cliUsageError then prints the kept
// problem with the command's usage line.
std::vector<CliCommand>& table() {
    // Built at the first call, so a registration that runs during static initialisation finds a
    // constructed vector, whatever the order of the source files.
    static std::vector<CliCommand> commands;
    return commands;
}

CliArgs*& currentArgs() {
    static CliArgs* args = nullptr;
    return args;
}

void noteProblem(CliArgs& args, const std::string& problem) {
    if (args.problem.empty()) args.problem = problem;
}
}  // namespace

CliRegistration::CliRegistration(const char* name, const char* usage, const char* summary,
                                 int (*run)(CliArgs& args), const char* help) {
    // The entry stores the pointers and not copies of the text, so the strings must live as long
    // as the table.
    table().push_back(CliCommand{name, usage, summary, run, help});
}

const std::vector<CliCommand>& cliCommands() {
    return table();
}

CliArgs* cliCurrentArgs() {
    return currentArgs();
}
void setCliCurrentArgs(CliArgs* args) {
    currentArgs() = args;
}

int cliUsageError(const char* commandName) {
    if (CliArgs* args = currentArgs()) {
        if (args->problem.empty()) {
            // A command can refuse its arguments before positional has looked at the words. This
            // scan then still names the first dash word as the likely cause.
            for (const std::string& w : args->words) {
                if (w.size() > 1 && w[0] == '-') {
                    noteProblem(*args, "unknown option '" + w + "'");
                    break;
                }
            }
        }
        if (!args->problem.empty())
            std::fprintf(stderr, "ortivex-cli: %s\n", args->problem.c_str());
    }
    for (const CliCommand& c : table()) {
        if (std::string(c.name) == commandName) {
            std::fprintf(stderr, "usage: ortivex-cli %s\n", c.usage);
            return ExitUsage;
        }
    }
    std::fprintf(stderr, "usage: ortivex-cli COMMAND [ARGS]   (ortivex-cli --help)\n");
    return ExitUsage;
}

bool CliArgs::flag(const std::string& name) {
    for (auto it = words.begin(); it != words.end(); ++it) {
        if (*it == name) {
            // One occurrence goes per call. The iterator is invalid after the erase, so the loop
            // must not go on.
            words.erase(it);
            return true;
        }
    }
    return false;
}

bool CliArgs::option(const std::string& name, std::string& out) {
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] != name) continue;
        if (i + 1 >= words.size()) {
            // The false result also means that the option is absent; bad is what tells the two
            // apart.
            bad = true;
            noteProblem(*this, "option " + name + " needs a value");
            words.erase(words.begin() + static_cast<long>(i));
            return false;
        }
        out = words[i + 1];
        // With words A --vs B C and i = 1, the range 1 to 3 goes and A C remains.
        words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
        return true;
    }
    return false;
}

std::vector<std::string> CliArgs::options(const std::string& name) {
    std::vector<std::string> values;
    std::string v;
    while (option(name, v)) values.push_back(v);
    return values;
}

bool CliArgs::intOption(const std::string& name, long long& out) {
    std::string text;
    if (!option(name, text)) return false;
    char* endp = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    long long v = std::strtoll(text.c_str(), &endp, 10);
    // For 12x endp stops at the x. Empty text leaves endp on the terminator and yields 0, hence
    // its own test. On each failure out keeps the caller's default.
    if (text.empty() || *endp != '\0' || errno == ERANGE) {
        bad = true;
        noteProblem(*this, "option " + name + " takes a whole number, not '" + text + "'");
        return false;
    }
    out = v;
    return true;
}

bool CliArgs::positional(size_t minimum, size_t maximum) {
    if (bad) return false;
    // Dash words are tested before the count, so a mistyped option is named as such and not as a
    // surplus argument. A negative number such as -5 is refused here too.
    for (const std::string& w : words) {
        if (w.size() > 1 && w[0] == '-') {
            noteProblem(*this, "unknown option '" + w + "'");
            return false;
        }
    }
    if (words.size() < minimum) {
        noteProblem(*this, "an argument is missing");
        return false;
    }
    if (words.size() > maximum) {
        noteProblem(*this, "unexpected argument '" + words[maximum] + "'");
        return false;
    }
    return true;
}

bool readWholeFile(const std::string& path, std::string& out) {
    out.clear();
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char chunk[65536];
    bool ok = true;
    for (;;) {
        size_t n = std::fread(chunk, 1, sizeof chunk, f);
        out.append(chunk, n);
        // A short count means the end or an error. A file of exactly 65536 bytes takes a second
        // read, which returns 0.
        if (n < sizeof chunk) {
            ok = !std::ferror(f);  // a directory opens but fails to read
            break;
        }
    }
    std::fclose(f);
    return ok;
}

bool writeWholeFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

std::string readFailureReason(const std::string& path) {
    return fileReadFailureReason(path);
}

int cliCannotRead(const std::string& path, const char* line) {
    if (line != nullptr) std::printf("%s\n", line);
    std::fprintf(stderr, "ortivex-cli: cannot read %s: %s\n", path.c_str(),
                 readFailureReason(path).c_str());
    return ExitUnreadable;
}

std::string cliAssetPath(const std::string& relative) {
    std::error_code ignored;
    const std::filesystem::path beside =
        std::filesystem::path(processExecutableDirectory()) / relative;
    if (std::filesystem::exists(beside, ignored)) return beside.string();
    return relative;
}

int cliCannotWrite(const std::string& path) {
    std::fprintf(stderr, "ortivex-cli: cannot write %s\n", path.c_str());
    return ExitUnreadable;
}

std::string replaceExtension(const std::string& path, const char* extension) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // a/b.txt has its dot at 3 after the slash at 1, so .txt is replaced. In dir.d/file the dot
    // belongs to the directory, and in .profile it starts the name, so both get the extension
    // appended.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        return path + extension;
    }
    return path.substr(0, dot) + extension;
}
