// ortivex-cli build FILE [-S] [--no-opt] [--contest] [-o OUT]: the contestant build of the join
// page (compile header plus program, compile, optimise, assemble in a 512 KiB pool), with the
// assembly text on request and the contest limits in the join page's order.
//
// Beside the compiler's own report, a failure is located in FILE: the report's source context
// is searched in the program's normalized text, and the lexer's line map names the line.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command.h"
#include "runtime/memory_pool.h"
#include "script/compiler/build_pipeline.h"
#include "script/compiler/contest_limits.h"
#include "script/compiler/script_compiler.h"
#include "text/lexer.h"

namespace {

// The join page's scratch region for one build.
constexpr uint32_t kBuildPoolSize = 0x80000;
// The join page refuses source files of this size or more before it compiles.
constexpr size_t kJoinSourceLimit = 0x4000;
constexpr const char* kTerminated = "ERROR:Compile terminated.\n";

// The program's text as the compiler reads it: normalized once by its registration (comments
// gone, blanks collapsed, line ends unified) and once more by the compiler's own lexer, whose
// delimiters take the blanks beside them. The two line maps lead back to the file's lines.
struct NormalizedSource {
    std::vector<uint8_t> region;
    MemoryPool pool;
    Lexer registered;  // the registration's normalization of the whole file
    Lexer compiled;    // the compiler's normalization of that text
    bool loaded = false;

    // A text far beyond what the build's pool holds is never located (it fails for its size).
    static constexpr size_t kLargest = size_t{1} << 22;

    explicit NormalizedSource(const std::string& source)
        : region(source.size() > kLargest ? 0 : source.size() * 12 + 65536) {
        if (region.empty()) return;
        pool.create(region.data(), static_cast<uint32_t>(region.size()));
        if (!setUpRegistrationLexer(registered, &pool) || !compiled.init(&pool)) return;
        // A last line that is a comment without its line end is read as if it had one.
        if (!registered.load(source.c_str(), true) &&
            !registered.load((source + "\n").c_str(), true)) {
            return;
        }
        configureProgramLexer(compiled, true);
        loaded = compiled.load(registered.text, true);
    }
    ~NormalizedSource() {
        compiled.release();
        registered.release();
    }
    NormalizedSource(const NormalizedSource&) = delete;
    NormalizedSource& operator=(const NormalizedSource&) = delete;

    std::string text() const { return loaded ? std::string(compiled.text, compiled.length) : ""; }
    // 1-based line of FILE holding the position of text(), 0 when unknown.
    int lineOf(size_t position) const {
        if (!loaded) return 0;
        const int32_t line = compiled.sourceLine(static_cast<int32_t>(position));
        if (line < 0) return 0;
        // The first normalization's text position where that line begins.
        int32_t at = 0;
        for (int32_t k = 0; k < line && at < registered.length; ++at) {
            if (registered.text[at] == '\n') ++k;
        }
        return registered.sourceLine(at) + 1;
    }
};

// Length of the longest tail of context found in text, and where that tail ends in text.
// Only a tail found exactly once names a place.
size_t longestTail(const std::string& text, const std::string& context, size_t& end,
                   bool& unique) {
    for (size_t length = context.size(); length > 0; --length) {
        const std::string tail = context.substr(context.size() - length);
        size_t at = text.find(tail);
        if (at == std::string::npos) continue;
        unique = text.find(tail, at + 1) == std::string::npos;
        end = at + length;
        return length;
    }
    unique = false;
    end = 0;
    return 0;
}

// The parts of the compiler's report: the source context before the error position and the
// specific message, when the report holds one. A report without a message ends its context
// right before the termination line; one with a message has the message in between. The
// reading under which the last line belongs to the program is taken.
void splitReport(const std::string& report, const std::string& program, std::string& context,
                 std::string& message) {
    context.clear();
    message.clear();
    std::string body = report;
    const size_t terminated = body.rfind(kTerminated);
    if (terminated != std::string::npos) body.erase(terminated);
    if (!body.empty() && body.back() == '\n') body.pop_back();
    const size_t lastBreak = body.rfind('\n');
    const std::string lastLine = lastBreak == std::string::npos ? body : body.substr(lastBreak + 1);
    size_t end = 0;
    bool unique = false;
    const size_t found = longestTail(program, body, end, unique);
    if (!body.empty() && (found == body.size() || found > lastLine.size())) {
        context = body;
        return;
    }
    message = lastLine;
    context = lastBreak == std::string::npos ? "" : body.substr(0, lastBreak);
}

// 1-based line of FILE at which the compiler stopped, 0 when the context cannot be placed
// (for example when it lies in the compile header).
int compileFailureLine(const NormalizedSource& source, const std::string& context) {
    if (context.empty()) return 0;
    const std::string text = source.text();
    size_t end = 0;
    bool unique = false;
    const size_t found = longestTail(text, context, end, unique);
    // A tail of one or two characters found once may still be chance.
    if (found == 0 || !unique || (found < 3 && found < context.size())) return 0;
    return source.lineOf(end - 1);
}

// Upper case without blanks, with the position in the original of every kept character.
std::string squeeze(const std::string& text, std::vector<size_t>* positions) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        out.push_back(c);
        if (positions) positions->push_back(i);
    }
    return out;
}

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// 1-based line of FILE holding the squeezed text exactly once, 0 otherwise.
int uniqueLine(const NormalizedSource& source, const std::string& wanted) {
    if (wanted.empty()) return 0;
    std::vector<size_t> positions;
    const std::string text = squeeze(source.text(), &positions);
    const size_t found = text.find(wanted);
    if (found == std::string::npos || text.find(wanted, found + 1) != std::string::npos) return 0;
    return source.lineOf(positions[found]);
}

// 1-based line of FILE from which the failing assembly line came, 0 when it cannot be told.
// A line of inline assembly is found as written; compiled code is traced through the comment
// line the compiler puts before each expression and control statement, which quotes it.
int assemblyFailureLine(const NormalizedSource& source, const std::vector<std::string>& lines,
                        int line) {
    if (line <= 0 || static_cast<size_t>(line) > lines.size()) return 0;
    if (int found = uniqueLine(source, squeeze(lines[line - 1], nullptr))) return found;
    for (int k = line - 1; k >= 1; --k) {
        const std::string& text = lines[k - 1];
        if (text.empty() || text[0] != ';') continue;
        std::string quoted = squeeze(text.substr(1), nullptr);
        // Control statements quote their condition as "WORD (TEXT) ".
        for (const char* word : {"IF(", "WHILE(", "FOR(", "SWITCH(", "WITH(", "RETURN("}) {
            const size_t n = std::strlen(word);
            if (quoted.compare(0, n, word) == 0 && quoted.size() > n && quoted.back() == ')') {
                quoted = quoted.substr(n, quoted.size() - n - 1);
                break;
            }
        }
        return uniqueLine(source, quoted);
    }
    return 0;
}

// The name a failing "CALL NAME" line calls when the assembly defines no such function: a
// function that was declared but never given a body.
std::string undefinedCallee(const std::vector<std::string>& lines, int line) {
    if (line <= 0 || static_cast<size_t>(line) > lines.size()) return "";
    const std::string& text = lines[line - 1];
    if (text.compare(0, 5, "CALL ") != 0 || text.size() <= 5 || text[5] == '$') return "";
    const std::string name = text.substr(5);
    for (const std::string& l : lines) {
        if (l == "FUNCTION " + name + ":" || l == "EXPORT FUNCTION " + name + ":") return "";
    }
    return name;
}

// 1-based line of the opening mark of the first comment or quoted text that is never closed,
// 0 when every one is closed.
int unclosedLine(const std::string& source) {
    int line = 1;
    int openedAt = 0;
    char quote = 0;  // the closing mark of the open quoted text, '*' for a block comment
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (quote == '*') {
            if (c == '*' && i + 1 < source.size() && source[i + 1] == '/') {
                quote = 0;
                ++i;
            }
        } else if (quote != 0) {
            if (c == '\\' && quote == '"' && i + 1 < source.size() && source[i + 1] != '\n') {
                ++i;
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            while (i + 1 < source.size() && source[i + 1] != '\n') ++i;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            quote = '*';
            openedAt = line;
            ++i;
        } else if (c == '"' || c == '\'' || c == '@') {
            quote = c;
            openedAt = line;
        }
        if (source[i] == '\n') ++line;
    }
    return quote != 0 ? openedAt : 0;
}

void reportCompileFailure(const std::string& file, const std::string& source,
                          const BuildJob& job) {
    const std::string report = job.errorText;
    std::fputs(report.c_str(), stderr);
    if (!report.empty() && report.back() != '\n') std::fputc('\n', stderr);
    if (job.outOfMemory) {
        std::fprintf(stderr, "%s: the build ran out of its %u-byte pool\n", file.c_str(),
                     kBuildPoolSize);
        return;
    }
    NormalizedSource normalized(source);
    const int unclosed = unclosedLine(source);
    if (!normalized.loaded || report.find("\nlexer error.\n") != std::string::npos) {
        if (unclosed > 0) {
            std::fprintf(stderr, "%s:%d: a comment or a quoted text is not closed\n",
                         file.c_str(), unclosed);
            return;
        }
    }
    if (report.find("Code of name was not existed") != std::string::npos) {
        std::fprintf(stderr, "%s:1: the program must begin with the line #name \"main\"\n",
                     file.c_str());
        return;
    }
    if (report.empty()) {
        std::fprintf(stderr, "%s: the compiler stopped without a report\n", file.c_str());
        return;
    }
    std::string context, message;
    splitReport(report, normalized.text(), context, message);
    const int line = compileFailureLine(normalized, context);
    if (line > 0) {
        std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line,
                     message.empty() ? "the compiler stopped on this line" : message.c_str());
    }
}

void reportAssemblyFailure(const std::string& file, const std::string& source,
                           const BuildJob& job) {
    const AssemblyError& error = job.assemblyError;
    const char* reason = error.reason[0] != 0 ? error.reason : "the assembler refused the text";
    if (job.outOfMemory) {
        std::fprintf(stderr, "%s: the build ran out of its %u-byte pool\n", file.c_str(),
                     kBuildPoolSize);
        return;
    }
    NormalizedSource normalized(source);
    const std::vector<std::string> lines = linesOf(job.assembly.text());
    const int line = assemblyFailureLine(normalized, lines, error.line);
    const std::string callee = undefinedCallee(lines, error.line);
    if (!callee.empty()) {
        const std::string where = line > 0 ? file + ":" + std::to_string(line) : file;
        std::fprintf(stderr, "%s: %s is called but never defined (assembly line %d: %s)\n",
                     where.c_str(), callee.c_str(), error.line, reason);
    } else if (line > 0) {
        std::fprintf(stderr, "%s:%d: %s (assembly line %d)\n", file.c_str(), line, reason,
                     error.line);
    } else if (error.line > 0) {
        std::fprintf(stderr, "%s: assembly line %d: %s (see -S)\n", file.c_str(), error.line,
                     reason);
    } else {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), reason);
    }
}

int runBuild(CliArgs& args) {
    const bool showAssembly = args.flag("-S");
    const bool noOptimize = args.flag("--no-opt");
    const bool contest = args.flag("--contest");
    std::string out;
    const bool haveOut = args.option("-o", out);
    if (!args.positional(1, 1) || (haveOut && out.empty())) return cliUsageError("build");
    const std::string file = args.words[0];
    if (!haveOut) out = replaceExtension(file, ".img");

    std::string source;
    if (!readWholeFile(file, source)) return cliCannotRead(file);
    // With -S standard output holds the assembly alone; the status goes beside the diagnostics.
    FILE* status = showAssembly ? stderr : stdout;
    const void* zero = std::memchr(source.data(), 0, source.size());
    if (zero != nullptr) {
        const size_t at = static_cast<size_t>(static_cast<const char*>(zero) - source.data());
        const long line = 1 + std::count(source.begin(), source.begin() + static_cast<long>(at),
                                         '\n');
        std::fprintf(status, "compile failed\n");
        std::fprintf(stderr, "%s:%ld: the text holds a zero byte\n", file.c_str(), line);
        return ExitRefused;
    }
    if (contest && source.size() >= kJoinSourceLimit) {
        std::fprintf(stderr,
                     "%s: note: %zu bytes; the join page loads sources of at most %zu bytes\n",
                     file.c_str(), source.size(), kJoinSourceLimit - 1);
    }

    std::vector<uint8_t> region(kBuildPoolSize);
    MemoryPool pool;
    pool.create(region.data(), kBuildPoolSize);
    BuildJob job;
    BytecodeImage image;
    image.init(&pool);
    bool built = job.init(&pool);
    if (built) {
        job.optimize = !noOptimize;
        job.keepAssembly = true;
        built = buildContestProgram(job, source.c_str(), image);
    }
    if (showAssembly && job.assembly.length > 0) {
        std::fwrite(job.assembly.text(), 1, static_cast<size_t>(job.assembly.length), stdout);
        std::fflush(stdout);
    }
    if (!built) {
        if (job.failedStage == BuildStageAssemble) {
            std::fprintf(status, "assembly failed\n");
            std::fflush(status);
            reportAssemblyFailure(file, source, job);
        } else {
            std::fprintf(status, "compile failed\n");
            std::fflush(status);
            reportCompileFailure(file, source, job);
        }
        return ExitRefused;
    }
    if (contest) {
        const char* key = contestLimitFailure(image.data(), image.size());
        if (key != nullptr) {
            std::fprintf(status, "%s\n", key);
            return ExitRefused;
        }
    }
    if (!writeWholeFile(out, image.data(), image.size())) return cliCannotWrite(out);
    std::fprintf(status, "ok %u bytes\n", image.size());
    return ExitOk;
}

CliRegistration buildCommand{"build", "build FILE [-S] [--no-opt] [--contest] [-o OUT]",
                             "Compiles a QuarnScript program with the game's host declarations.",
                             runBuild};

}  // namespace
