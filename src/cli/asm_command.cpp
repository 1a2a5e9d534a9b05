// ortivex-cli asm FILE [-o OUT]: assembles an assembly text into a bytecode image file, with the
// assembler the build pipeline uses.

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/command.h"
#include "cli/pool_region.h"
#include "runtime/byte_buffer.h"
#include "script/assembler/assembler.h"

namespace {

void reportFailure(const std::string& file, const AssemblyError& error) {
    std::printf("assembly failed\n");
    const char* reason = error.reason[0] != 0 ? error.reason : "assembly failed";
    if (error.line > 0) {
        std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), error.line, reason);
    } else {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), reason);
    }
}

int runAsm(CliArgs& args) {
    std::string out;
    bool haveOut = args.option("-o", out);
    if (!args.positional(1, 1) || (haveOut && out.empty())) return cliUsageError("asm");
    const std::string& file = args.words[0];
    if (!haveOut) out = replaceExtension(file, ".img");
    std::string text;
    if (!readWholeFile(file, text)) return cliCannotRead(file);
    AssemblyError error;
    if (std::memchr(text.data(), 0, text.size()) != nullptr) {
        std::snprintf(error.reason, sizeof(error.reason), "the text holds a zero byte");
        reportFailure(file, error);
        return ExitRefused;
    }
    // The assembler's tables live in a pool sized for the text; a pool that runs dry is doubled
    // and the text assembled again, so only a faulty text fails.
    GrowingPool pools((uint64_t{1} << 22) + 64 * static_cast<uint64_t>(text.size()), 0xF0000000u);
    while (pools.next()) {
        ByteBuffer image;
        image.init(&pools.pool());
        if (assemble(&pools.pool(), text.c_str(), image, &error)) {
            if (!writeWholeFile(out, image.data, static_cast<size_t>(image.size))) {
                return cliCannotWrite(out);
            }
            std::printf("ok %d bytes\n", image.size);
            return ExitOk;
        }
    }
    reportFailure(file, error);
    return ExitRefused;
}

CliRegistration asmCommand{"asm", "asm FILE [-o OUT]",
                           "Assembles an assembly text into a bytecode image.", runAsm,
                           "options:\n"
                           "  -o OUT   the image file to write (default FILE with .img)\n"
                           "\n"
                           "Prints one line:\n"
                           "  ok N bytes        the image of N bytes was written\n"
                           "  assembly failed   the text was refused (exit 1); standard error\n"
                           "                    names FILE:LINE and the reason\n"
                           "\n"
                           "The language is described in docs/assembly.md.\n"};

}  // namespace
