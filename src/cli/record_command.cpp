// ortivex-cli record FILE.qs --name NAME --author AUTHOR [--key KEY] [--picture PNG] [--seed N]
// -o OUT: builds the source as the join page does and writes the program record, sealed with
// its checksum, as the server keeps it in its database.

#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/program_input.h"

namespace {

// The setters receive the text through c_str(), which ends at the first zero byte. Text with a
// zero inside is refused, as "ab", zero, "cd" would count 5 bytes here yet arrive as "ab".
bool fitsTextField(const std::string& text) {
    return text.size() <= recordTextMax && text.find('\0') == std::string::npos;
}

// Reads both the source and the picture before building, so an unreadable picture is reported
// ahead of a build failure. The output file is written last, after every other step has succeeded.
int runRecord(CliArgs& args) {
    std::string name, author, key, picture, out;
    const bool haveName = args.option("--name", name);
    const bool haveAuthor = args.option("--author", author);
    // The result is dropped because the key is optional: without the option, key stays empty and
    // is stored that way.
    args.option("--key", key);
    const bool havePicture = args.option("--picture", picture);
    // Held in 64 bits so that values beyond the 32-bit field can be seen and refused: 4294967295
    // passes, while 4294967296 and -1 end in the usage error.
    long long seed = 0;
    const bool haveSeed = args.intOption("--seed", seed);
    const bool haveOut = args.option("-o", out);
    if (args.bad || !args.positional(1, 1) || !haveName || !haveAuthor || !haveOut || out.empty() ||
        !fitsTextField(name) || !fitsTextField(author) || !fitsTextField(key) ||
        (haveSeed && (seed < 0 || seed > 0xFFFFFFFFll))) {
        return cliUsageError("record");
    }
    const std::string file = args.words[0];
    std::string source;
    if (!readWholeFile(file, source)) return cliCannotRead(file);
    if (!havePicture) picture = cliAssetPath("assets/gear.png");
    std::string pictureBytes;
    if (!readWholeFile(picture, pictureBytes)) return cliCannotRead(picture);

    ProgramInput input = buildSourceRecord(source);
    if (input.status == ProgramInputStatus::BuildFailed) {
        std::printf("%s\n", input.firstLine.c_str());
        // Pushes the first line out before the compiler's report, which keeps the two in order on
        // a shared terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "%s", input.reason.c_str());
        // Ends the report with a newline only if it has none, and adds nothing to an empty report.
        if (!input.reason.empty() && input.reason.back() != '\n') std::fputc('\n', stderr);
        return ExitRefused;
    }
    // Must come before input.record is dereferenced, as a status other than Ready does not promise
    // a record.
    if (input.status != ProgramInputStatus::Ready) {
        std::fprintf(stderr, "ortivex-cli: %s\n", input.reason.c_str());
        return ExitUnreadable;
    }
    // The record belongs to input, so this reference holds only as long as input does, here to the
    // end of the function.
    ProgramRecord& record = *input.record;
    if (!loadRecordPicture(record, picture)) {
        std::fprintf(stderr, "ortivex-cli: %s is not a picture the game can load\n",
                     picture.c_str());
        return ExitUnreadable;
    }
    record.setName(name.c_str());
    record.setAuthor(author.c_str());
    record.setKey(key.c_str());
    record.setSeed(static_cast<uint32_t>(seed));
    // Sealing comes after the picture, the texts and the seed, because the checksum has to match
    // the finished record. A field set later would need another seal before writing.
    record.seal();
    if (!writeWholeFile(out, record.bytes, programRecordSize)) return cliCannotWrite(out);
    // Printed only once the file has been written, so a script can take "ok" as proof of the
    // output.
    std::printf("ok\n");
    return ExitOk;
}

CliRegistration recordCommand{
    "record",
    "record FILE.qs --name NAME --author AUTHOR [--key KEY] [--picture PNG] [--seed N] -o OUT",
    "Builds a program and writes its 59,508-byte program record.", runRecord,
    "options:\n"
    "  --name NAME     the program's name, at most 31 bytes (required)\n"
    "  --author NAME   the author, at most 31 bytes (required)\n"
    "  --key KEY       the publish key, at most 31 bytes (default empty)\n"
    "  --picture PNG   the picture, scaled to 48 x 48 (default assets/gear.png)\n"
    "  --seed N        the random seed field, 0 to 4294967295 (default 0)\n"
    "  -o OUT          the record file to write (required)\n"
    "\n"
    "The source is built as the join page builds it (the compile header, then the\n"
    "source, in a 524288-byte pool) and checked against the contest limits. Prints:\n"
    "  ok                      the record was written, with its checksum\n"
    "  size too large(>32kb)   the source has 16384 bytes or more (exit 1)\n"
    "  compile failed          the compiler refused the source (exit 1)\n"
    "  assembly failed         the assembler refused the compiled text (exit 1)\n"
    "  join.quarnscript limit  string or memory constants (exit 1)\n"
    "  join.heap overflow      more than 1024 global cells (exit 1)\n"
    "  join.stack overflow     more than 256 stack cells (exit 1)\n"
    "  join.size too large     an image above 32768 bytes (exit 1)\n"};

}  // namespace
