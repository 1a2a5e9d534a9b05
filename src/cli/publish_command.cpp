// ortivex-cli publish HOST PORT FILE.qs --name NAME --author AUTHOR --key KEY [--picture PNG]:
// the client side of the publish exchange with the record the join page sends. The source is
// built here first, as the join page does, so a program that cannot build never leaves.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/program_record.h"
#include "cli/command.h"
#include "cli/exchange_pacing.h"
#include "cli/game_files.h"
#include "cli/pool_region.h"
#include "contest/client_sync.h"
#include "contest/protocol.h"
#include "contest/settings.h"
#include "text/json.h"

namespace {

// The tool's assets beside its executable, else relative to the working directory.
std::string assetPath(const std::string& relative) {
    // Asks the kernel where the running executable lies. The error_code overload returns an empty
    // path instead of throwing, so a system without /proc falls through to the relative path.
    std::error_code ignored;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ignored);
    if (!exe.empty()) {
        std::filesystem::path beside = exe.parent_path() / relative;
        // An executable at /opt/tool/ortivex-cli asked for assets/gear.png yields
        // /opt/tool/assets/gear.png, but only if that file exists; otherwise the caller gets the
        // relative path, unchecked.
        if (std::filesystem::exists(beside, ignored)) return beside.string();
    }
    return relative;
}

// Expects a failed build: the default case also takes RecordBuilt, so the caller tests the outcome
// first. For a broken limit the line is the key the build itself handed back.
const char* buildFailureLine(const RecordBuild& built) {
    switch (built.outcome) {
        case RecordSourceTooLarge:
            return "join.size too large";
        case RecordAssemblyFailed:
            return "assembly failed";
        case RecordLimitBroken:
            return built.limitKey;
        default:
            return "compile failed";
    }
}

// Works from cheap to costly: arguments, source build, picture, and the network last. Each failure
// returns at once, so the server is contacted only with a built record that has its picture.
int runPublish(CliArgs& args) {
    std::string name, author, key, picture;
    bool haveName = args.option("--name", name);
    bool haveAuthor = args.option("--author", author);
    bool haveKey = args.option("--key", key);
    bool havePicture = args.option("--picture", picture);
    if (args.bad || !haveName || !haveAuthor || !haveKey || !args.positional(3, 3)) {
        return cliUsageError("publish");
    }
    // Lengths are counted in bytes, not characters. Empty values pass here because each has its
    // own message below.
    if (name.size() > recordTextMax || author.size() > recordTextMax ||
        key.size() > recordTextMax) {
        return cliUsageError("publish");
    }
    const std::string host = args.words[0];
    // -1 stands for every unusable port, so one range check below covers them all. std::stol
    // throws on text without a number and on overflow.
    long port = -1;
    try {
        size_t used = 0;
        port = std::stol(args.words[1], &used);
        // std::stol stops at the first character it cannot use: "80x" gives 80 with used at 2 of
        // 3, which must not pass as port 80.
        if (used != args.words[1].size()) port = -1;
    } catch (...) {
        port = -1;
    }
    if (port < 1 || port > 65535) return cliUsageError("publish");
    const std::string file = args.words[2];

    // The join page's checks before anything is built.
    if (name.empty()) return std::printf("join.invalid name\n"), ExitRefused;
    // The comma operator prints, then yields ExitRefused as the return value. With several fields
    // empty, the first in the order name, author, key is the one reported.
    if (author.empty()) return std::printf("join.invalid author\n"), ExitRefused;
    if (key.empty()) return std::printf("join.need key\n"), ExitRefused;

    std::string source;
    if (!readWholeFile(file, source)) return cliCannotRead(file);
    // The one-element vector keeps the large record on the heap instead of the stack.
    std::vector<ProgramRecord> record(1);
    record[0].clear();
    record[0].setName(name.c_str());
    record[0].setAuthor(author.c_str());
    record[0].setKey(key.c_str());
    {
        // The braces end the build's region and job before the picture gets a region of its own.
        // The failure report must stay inside them, since it reads job.errorText.
        PoolRegion region;
        if (!region.create(recordBuildPoolSize)) return cliCannotRead(file);
        BuildJob job;
        RecordBuild built = buildRecordProgram(
            record[0], source.c_str(), static_cast<uint32_t>(source.size()), region.pool, job);
        if (built.outcome != RecordBuilt) {
            std::printf("%s\n", buildFailureLine(built));
            // Flushed before anything goes to standard error, so the outcome line stays first when
            // both streams end up in the same place.
            std::fflush(stdout);
            if (built.outcome == RecordLimitBroken) explainWithGameSentence(file, built.limitKey);
            if (job.errorText[0] != 0) std::fprintf(stderr, "%s", job.errorText);
            return ExitRefused;
        }
    }
    if (!havePicture) picture = assetPath("assets/gear.png");
    std::string pictureBytes;
    if (!readWholeFile(picture, pictureBytes)) return cliCannotRead(picture);
    {
        PoolRegion region;
        // The pool grows with the file: 16 times its size plus 16 MiB. A 10,000-byte picture gets
        // 160,000 + 16,777,216 = 16,937,216 bytes.
        if (!region.create(pictureBytes.size() * 16 + 0x1000000)) return cliCannotRead(picture);
        if (!setRecordPictureFromFile(record[0], region.pool,
                                      reinterpret_cast<const uint8_t*>(pictureBytes.data()),
                                      static_cast<int32_t>(pictureBytes.size()))) {
            std::printf("rejected\n");
            std::fprintf(stderr, "ortivex-cli: the picture %s does not load\n", picture.c_str());
            return ExitRefused;
        }
    }

    uint32_t address = 0;
    // The host is looked up only after the local work has succeeded, so a bad source is reported
    // even when the host name is wrong too.
    if (!clientResolveHost(host.c_str(), "", address)) {
        std::printf("failed: no address for %s\n", host.c_str());
        return ExitRefused;
    }
    useExchangePacingFiles();
    // The port was held to 1 to 65535 above, so the narrowing to int32_t loses nothing before it
    // is put in network order.
    PublishOutcome outcome =
        clientPublish(address, portToNetwork(static_cast<int32_t>(port)), record[0]);
    // A negative reply means the exchange gave no answer, and outcome.failure then holds the
    // cause.
    if (outcome.reply < 0) {
        std::printf("failed: %s\n", clientFailureText(outcome.failure));
        return ExitRefused;
    }
    std::printf("reply %d: %s\n", outcome.reply,
                outcome.reply == PublishStored
                    ? "stored; the server plays it in its next scoring run"
                    : "the server has no such key; ask its operator for one");
    return outcome.reply == PublishStored ? ExitOk : ExitRefused;
}

constexpr const char* publishHelp =
    "  --name NAME      the program's name (1 to 31 bytes)\n"
    "  --author AUTHOR  its author (1 to 31 bytes)\n"
    "  --key KEY        the publish key the server's operator gave you (1 to 31 bytes)\n"
    "  --picture PNG    the picture, scaled to 48 x 48 (default assets/gear.png)\n"
    "\n"
    "FILE.qs is built here first, as the join page builds it; a source that does not build is\n"
    "not sent, and the first line says why (compile failed, assembly failed, join.size too\n"
    "large or the contest limit's text key), with the compiler's report on standard error.\n"
    "\n"
    "Lines on standard output:\n"
    "  reply 0: ...     stored: the server keeps the program under the key (replacing the\n"
    "                   one published with it before) and plays it in its next scoring run\n"
    "  reply 1: ...     the server has no such key configured (exit 1)\n"
    "  failed: REASON   no connection, time-out, wrong handshake, closed without a reply,\n"
    "                   send failed, or no address for HOST (exit 1)\n"
    "\n"
    "The server takes one connection per address at a time and holds it 2.1 s after the\n"
    "exchange; a second run within that time waits for it.\n";

// Nothing in this file calls runPublish; constructing this object at program start hands over the
// function and its help. publishHelp is constexpr, so it is ready by then.
CliRegistration publish{
    "publish", "publish HOST PORT FILE.qs --name NAME --author AUTHOR --key KEY [--picture PNG]",
    "Publishes a program to a contest server.", runPublish, publishHelp};

}  // namespace
