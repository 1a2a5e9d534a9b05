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
#include "cli/game_files.h"
#include "runtime/memory_pool.h"
#include "script/compiler/build_pipeline.h"
#include "script/compiler/line_table.h"
#include "script/compiler/compile_header.h"
#include "script/compiler/contest_limits.h"
#include "script/compiler/script_compiler.h"
#include "text/lexer.h"

namespace {

// The join page's scratch region for one build.
constexpr uint32_t kBuildPoolSize = 0x80000;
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
        // The registration passes over a byte-order mark; so does this reading of the file.
        const char* text =
            source.compare(0, 3, "\xEF\xBB\xBF") == 0 ? source.c_str() + 3 : source.c_str();
        if (!registered.load(text, true) &&
            !registered.load((std::string(text) + "\n").c_str(), true)) {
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

// Walks source as the compiler reads it, calling code(c) for every byte outside comments and
// quoted texts. Returns the 1-based line of the opening mark of the comment or quoted text left
// open at the end, 0 when every one is closed.
template <typename Code>
int scanSource(const std::string& source, Code code) {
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
        } else {
            code(c);
        }
        if (source[i] == '\n') ++line;
    }
    return quote != 0 ? openedAt : 0;
}

// 1-based line of the opening mark of the first comment or quoted text that is never closed,
// 0 when every one is closed.
int unclosedLine(const std::string& source) {
    return scanSource(source, [](char) {});
}

// The lines of a file as the user sees them: split at LF, a CR before it dropped.
std::vector<std::string> fileLines(const std::string& text) {
    std::vector<std::string> lines = linesOf(text);
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return lines;
}

char upperByte(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
bool wordByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Column just after the last character of code on the line: before a comment and trailing
// blanks.
size_t codeEnd(const std::string& line) {
    size_t end = 0;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != 0) {
            if (c == '\\' && quote == '"')
                ++i;
            else if (c == quote)
                quote = 0;
            end = i + 1;
            continue;
        }
        if (c == '/' && i + 1 < line.size() && (line[i + 1] == '/' || line[i + 1] == '*')) break;
        if (c == '"' || c == '\'' || c == '@') quote = c;
        if (c != ' ' && c != '\t') end = i + 1;
    }
    return end < line.size() ? end : line.size();
}

// Column of the failing token in the user's line, npos when it cannot be told. The compiler's
// text of the line up to the token is matched against the line without blanks; when a macro
// changed the line, a single occurrence of the token itself is taken.
size_t tokenColumn(const std::string& line, const std::string& readBefore,
                   const std::string& token) {
    if (token.empty()) return std::string::npos;
    std::vector<size_t> positions;
    const std::string squeezedLine = squeeze(line, &positions);
    const std::string squeezedBefore = squeeze(readBefore, nullptr);
    const std::string squeezedToken = squeeze(token, nullptr);
    if (squeezedLine.compare(0, squeezedBefore.size(), squeezedBefore) == 0 &&
        squeezedLine.compare(squeezedBefore.size(), squeezedToken.size(), squeezedToken) == 0) {
        return positions[squeezedBefore.size()];
    }
    size_t found = std::string::npos;
    for (size_t at = 0; at + token.size() <= line.size(); ++at) {
        size_t k = 0;
        while (k < token.size() && upperByte(line[at + k]) == upperByte(token[k])) ++k;
        if (k < token.size()) continue;
        const bool wordLike = wordByte(token[0]);
        if (wordLike && ((at > 0 && wordByte(line[at - 1])) ||
                         (at + k < line.size() && wordByte(line[at + k])))) {
            continue;
        }
        if (found != std::string::npos) return std::string::npos;  // not one place
        found = at;
    }
    return found;
}

// Blocks still open at the end of the text: "{" not matched by "}" outside quotes and comments.
int openBlocks(const std::string& source) {
    int depth = 0;
    scanSource(source, [&depth](char c) {
        if (c == '{') ++depth;
        if (c == '}') --depth;
    });
    return depth;
}

// The user's line under its number, and a caret line when a column is known.
void showLine(int number, const std::string& line, size_t column, const std::string& note) {
    const std::string gutter = std::to_string(number);
    std::fprintf(stderr, " %s | %s\n", gutter.c_str(), line.c_str());
    if (column == std::string::npos) return;
    std::string pad;
    for (size_t i = 0; i < column && i < line.size(); ++i) pad += line[i] == '\t' ? '\t' : ' ';
    std::fprintf(stderr, " %s | %s^%s%s\n", std::string(gutter.size(), ' ').c_str(), pad.c_str(),
                 note.empty() ? "" : " ", note.c_str());
}

void reportCompileFailure(const std::string& file, const std::string& source, const BuildJob& job) {
    const std::string report = job.errorText;
    const CompileLocation& where = job.location;
    if (job.outOfMemory) {
        std::fputs(report.c_str(), stderr);
        if (!report.empty() && report.back() != '\n') std::fputc('\n', stderr);
        std::fprintf(stderr,
                     "%s: the build ran out of its %u-byte pool (see \"The build's working "
                     "memory\" in docs/quarnscript.md)\n",
                     file.c_str(), kBuildPoolSize);
        return;
    }
    const int unclosed = unclosedLine(source);
    if (report.find("\nlexer error.\n") != std::string::npos && unclosed > 0) {
        std::fprintf(stderr, "%s:%d: lexer error.\n", file.c_str(), unclosed);
        std::fprintf(stderr, "%s:%d: a comment or a quoted text is not closed\n", file.c_str(),
                     unclosed);
        std::fputs(kTerminated, stderr);
        return;
    }
    if (!job.programRegistered ||
        report.find("Code of name was not existed") != std::string::npos) {
        std::fprintf(stderr, "%s:1: Code of name was not existed\n", file.c_str());
        std::fprintf(stderr, "%s:1: the program must begin with the line #name \"main\"\n",
                     file.c_str());
        std::fputs(kTerminated, stderr);
        return;
    }
    if (report.empty()) {
        std::fprintf(stderr, "%s: the compiler stopped without a report\n", file.c_str());
        return;
    }
    const std::string message = where.message[0] != 0 ? where.message : "the compiler stopped here";
    const bool inProgram = std::strcmp(where.source, "main") == 0;
    const bool inHeader = std::strcmp(where.source, "stdlib.h") == 0;
    if (where.line <= 0 || (!inProgram && !inHeader)) {
        // No place to show: the compiler's own report, context and all.
        std::fputs(report.c_str(), stderr);
        if (report.back() != '\n') std::fputc('\n', stderr);
        return;
    }
    const std::vector<std::string> lines =
        fileLines(inProgram ? source : std::string(kCompileHeader));
    const std::string shownFile = inProgram ? file : "stdlib.h";
    std::fprintf(stderr, "%s:%d: %s\n", shownFile.c_str(), where.line, message.c_str());
    const std::string line =
        where.line <= static_cast<int>(lines.size()) ? lines[where.line - 1] : "";
    size_t column = std::string::npos;
    std::string note;
    if (where.atLineEnd) {
        column = codeEnd(line);
        note = "a ';' is missing here: the statement runs on into the next line";
    } else {
        column = tokenColumn(line, where.lineText, where.token);
    }
    showLine(where.line, line, column, note);
    if (inHeader) {
        std::fprintf(stderr,
                     "%s: stdlib.h is the compile header of the game's host functions; a "
                     "#define of the program may have changed it\n",
                     file.c_str());
    }
    if (where.message[0] == 0 && openBlocks(source) > 0) {
        std::fprintf(stderr, "%s: a '}' is missing: a block is still open at the end of the file\n",
                     file.c_str());
    }
    std::fputs(kTerminated, stderr);
}

void reportAssemblyFailure(const std::string& file, const std::string& source,
                           const BuildJob& job) {
    const AssemblyError& error = job.assemblyError;
    const char* reason = error.reason[0] != 0 ? error.reason : "the assembler refused the text";
    if (job.outOfMemory) {
        std::fprintf(stderr,
                     "%s: the build ran out of its %u-byte pool (see \"The build's working "
                     "memory\" in docs/quarnscript.md)\n",
                     file.c_str(), kBuildPoolSize);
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
    const bool lineTable = args.flag("-g");
    std::string out;
    const bool haveOut = args.option("-o", out);
    if (!args.positional(1, 1) || (haveOut && out.empty())) return cliUsageError("build");
    const std::string file = args.words[0];
    // With -S the assembly is the result; an image is written only to a file named by -o.
    const bool writeImage = haveOut || !showAssembly;
    if (!haveOut) out = replaceExtension(file, ".img");

    std::string source;
    if (!readWholeFile(file, source)) return cliCannotRead(file);
    // With -S standard output holds the assembly alone; the status goes beside the diagnostics.
    FILE* status = showAssembly ? stderr : stdout;
    const void* zero = std::memchr(source.data(), 0, source.size());
    if (zero != nullptr) {
        const size_t at = static_cast<size_t>(static_cast<const char*>(zero) - source.data());
        const long line =
            1 + std::count(source.begin(), source.begin() + static_cast<long>(at), '\n');
        std::fprintf(status, "compile failed\n");
        std::fprintf(stderr, "%s:%ld: the text holds a zero byte\n", file.c_str(), line);
        return ExitRefused;
    }
    if (contest && contestSourceFailure(source.size()) != nullptr) {
        std::fprintf(status, "%s\n", contestSourceFailure(source.size()));
        std::fflush(status);
        explainWithGameSentence(file, contestSourceFailure(source.size()));
        std::fprintf(stderr, "%s: %zu bytes; the join page loads sources of at most %u bytes\n",
                     file.c_str(), source.size(), contestSourceBytes - 1);
        return ExitRefused;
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
            // The line keeps the key that scripts compare; the player reads the game's sentence.
            std::fprintf(status, "%s\n", key);
            std::fflush(status);
            explainWithGameSentence(file, key);
            return ExitRefused;
        }
    }
    if (writeImage && !writeWholeFile(out, image.data(), image.size())) return cliCannotWrite(out);
    if (lineTable) {
        // The table is built on its own, beside the image, which it leaves as it is.
        const std::string mapFile = replaceExtension(out, ".map");
        std::vector<uint8_t> tableRegion(8u << 20);
        MemoryPool tablePool;
        tablePool.create(tableRegion.data(), static_cast<uint32_t>(tableRegion.size()));
        LineTable table;
        DynString text;
        text.pool = &tablePool;
        if (!table.build(&tablePool, source.c_str(), image.data(), image.size()) ||
            !text.set("") || !table.writeMap(text, file.c_str())) {
            std::fprintf(stderr, "%s: no line table: %s\n", file.c_str(), table.failure);
            return ExitRefused;
        }
        if (!writeWholeFile(mapFile, text.text(), static_cast<size_t>(text.length))) {
            return cliCannotWrite(mapFile);
        }
    }
    std::fprintf(status, "ok %u bytes\n", image.size());
    return ExitOk;
}

CliRegistration buildCommand{
    "build", "build FILE [-S] [--no-opt] [--contest] [-g] [-o OUT]",
    "Compiles a QuarnScript program with the game's host declarations.", runBuild,
    "options:\n"
    "  -S          print the assembly text handed to the assembler on standard output\n"
    "              (the status lines then go to standard error); no image is written\n"
    "              unless -o names one\n"
    "  --no-opt    leave out the peephole optimiser (with -S: the compiler's own text)\n"
    "  --contest   apply the join page's limits: a source of 16384 bytes or more, string\n"
    "              or memory constants, more than 1024 global cells, more than 256 stack\n"
    "              cells, an image above 32768 bytes\n"
    "  -g          also write the line table (OUT with .map): every code address's\n"
    "              source line, every function, global, parameter and local; the\n"
    "              image stays byte for byte the same (see \"Debugging a bot\")\n"
    "  -o OUT      the image file to write (default FILE with .img)\n"
    "\n"
    "Prints one status line:\n"
    "  ok N bytes              built; the image of N bytes was written\n"
    "  compile failed          the compiler refused the program (exit 1); standard error\n"
    "                          shows FILE:LINE: MESSAGE, the line with a caret under the\n"
    "                          failing token, and ERROR:Compile terminated.\n"
    "  assembly failed         the assembler refused the compiled text (exit 1)\n"
    "  size too large(>32kb)   --contest: the source has 16384 bytes or more (exit 1)\n"
    "  join.quarnscript limit  --contest: the image holds string or memory constants\n"
    "  join.heap overflow      --contest: more than 1024 global cells\n"
    "  join.stack overflow     --contest: more than 256 stack cells (#runtime stack)\n"
    "  join.size too large     --contest: the image is larger than 32768 bytes\n"
    "A --contest refusal is explained on standard error in the sentence the game's join\n"
    "page shows for it.\n"
    "\n"
    "The build works in a 524288-byte pool, as the game does; see \"The build's\n"
    "working memory\" and \"Reading a failure\" in docs/quarnscript.md.\n"};

}  // namespace
