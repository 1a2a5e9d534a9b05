// ortivex-cli sync HOST PORT [--version TEXT] [-o DIR]: the client side of the synchronise
// exchange, driven by the game's own synchronisation steps until they are idle.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/program_record.h"
#include "cli/command.h"
#include "cli/value_text.h"
#include "cli/exchange_pacing.h"
#include "cli/game_files.h"
#include "contest/client_sync.h"

namespace {

bool parsePort(const std::string& text, long& port) {
    try {
        // std::stol throws on text without a number or beyond the range of long; the catch below
        // turns both into a plain refusal.
        size_t used = 0;
        port = std::stol(text, &used);
        // The used count rejects trailing text: "5000x" stops after 4 of 5 characters. Port 0 and
        // anything above 65535 fail as well. port may already have been written when the result is
        // false, so callers must look at the result first.
        return used == text.size() && port >= 1 && port <= 65535;
    } catch (...) {
        return false;
    }
}

int runSync(CliArgs& args) {
    std::string version, outDir;
    // The game's own default: the version of the settings beside the tool.
    if (!args.option("--version", version)) version = gameSettingText("server.version");
    bool writeRecords = args.option("-o", outDir);
    long port = 0;
    // The order matters: the number of words is checked before parsePort reads words[1], and the
    // || stops at the first failure.
    if (args.bad || !args.positional(2, 2) || !parsePort(args.words[1], port)) {
        return cliUsageError("sync");
    }
    uint32_t address = 0;
    if (!clientResolveHost(args.words[0].c_str(), "", address)) {
        std::printf("failed: no address for %s\n", args.words[0].c_str());
        return ExitRefused;
    }
    // sync works on this storage through the raw pointer given to init, and the listing below
    // reads the records from it. The vector must therefore outlive the exchange and must not be
    // resized.
    std::vector<ProgramRecord> table(clientTableSize);
    ClientSync sync;
    // parsePort has limited port to 1 to 65535, so the cast to 32 bits loses nothing.
    sync.init(table.data(), address, portToNetwork(static_cast<int32_t>(port)), version.c_str());
    useExchangePacingFiles();
    // The half-second wait of state 0 passes in one step; the pacing of the last exchange with
    // this server is slept out; then one step per record.
    sync.step(clientConnectDelay + 1, true, true);
    do {
        // The wait applies just to the state in which the connection is about to be made; the
        // later steps run without a pause here.
        if (sync.state == SyncConnecting) clientPacingWaitOut(sync.peer());
        sync.step(0, true, true);
    } while (sync.state != SyncIdle);
    // An outdated version is asked for ahead of lastFailure, so that it gets its own line instead
    // of a failure reason.
    if (sync.versionMismatch) {
        std::printf("version out of date\n");
        return ExitRefused;
    }
    if (sync.lastFailure != ClientOk) {
        std::printf("failed: %s\n", clientFailureText(sync.lastFailure));
        return ExitRefused;
    }
    if (writeRecords) {
        // The error code keeps create_directories from throwing. Its value is not looked at: a
        // directory that could not be made shows when the first record is written.
        std::error_code error;
        std::filesystem::create_directories(outDir, error);
    }
    std::printf("count %d checksum %u\n", sync.knownCount, sync.knownChecksum);
    for (int32_t i = 0; i < sync.knownCount; ++i) {
        const ProgramRecord& r = table[static_cast<size_t>(i)];
        RecordText name = r.name();
        RecordText author = r.author();
        std::printf("%d %s %s wins %d battles %d score %s\n", i,
                    quotedText(name.text, std::char_traits<char>::length(name.text)).c_str(),
                    quotedText(author.text, std::char_traits<char>::length(author.text)).c_str(),
                    r.wins(), r.battles(), floatText(r.score()).c_str());
        if (writeRecords) {
            char file[32];
            // Four digits are a minimum, so index 7 gives /0007.rec and index 12345 gives
            // /12345.rec. The longest int32_t index needs 16 bytes with its terminator, well
            // within the 32.
            std::snprintf(file, sizeof file, "/%04d.rec", i);
            std::string path = outDir + file;
            // A failed write ends the command at once; lines already printed and records already
            // written stay.
            if (!writeWholeFile(path, r.bytes, programRecordSize)) return cliCannotWrite(path);
        }
    }
    return ExitOk;
}

constexpr const char* syncHelp =
    "  --version TEXT  the version text compared with the server's (its first 8 bytes); default\n"
    "                  \"server.version\" of the assets/config.json beside the tool\n"
    "  -o DIR          also write every record as DIR/NNNN.rec\n"
    "\n"
    "Lines on standard output:\n"
    "  count N checksum C     the server's table: N programs and its checksum, then one line\n"
    "                         per program in table order:\n"
    "  I NAME AUTHOR wins W battles B score S\n"
    "  version out of date    the server runs another version (exit 1); pass its version\n"
    "                         with --version or update the tool\n"
    "  failed: REASON         no connection, time-out, wrong handshake, closed without a\n"
    "                         reply, send failed, or no address for HOST (exit 1)\n"
    "\n"
    "The server takes one connection per address at a time and holds it 2.1 s after the\n"
    "exchange; a second run within that time waits for it.\n";

CliRegistration syncCommand{"sync", "sync HOST PORT [--version TEXT] [-o DIR]",
                            "Downloads a contest server's program table.", runSync, syncHelp};

}  // namespace
