// ortivex-cli's store of exchange ends: one file per peer, replaced whole by a rename.

#include "cli/exchange_pacing.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "contest/client_pacing.h"

namespace {

// Keeps the time at which the last exchange with a peer ended in a small text file, and offers
// reading and writing it to the client pacing as a pair of functions. loadEnd and saveEnd both
// take their path from peerFile, so they agree on the name. Nothing is reported to the user: with
// no usable directory or no readable number, loadEnd returns false, and a save that fails leaves
// the previous file in place.
std::filesystem::path storeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::filesystem::path(runtime) / "ortivex";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::filesystem::path(home) / ".cache" / "ortivex";
    return {};
}

std::filesystem::path peerFile(const ClientPeer& peer) {
    std::filesystem::path dir = storeDirectory();
    if (dir.empty()) return {};
    char name[64];
    std::snprintf(name, sizeof name, "exchange-%08x-%04x-%08x", peer.serverAddress,
                  static_cast<unsigned>(peer.serverPort), peer.localAddress);
    return dir / name;
}

bool loadEnd(const ClientPeer& peer, uint32_t& endedAt) {
    std::filesystem::path file = peerFile(peer);
    if (file.empty()) return false;
    std::ifstream in(file);
    unsigned long value = 0;
    if (!(in >> value)) return false;
    endedAt = static_cast<uint32_t>(value);
    return true;
}

void saveEnd(const ClientPeer& peer, uint32_t endedAt) {
    std::filesystem::path file = peerFile(peer);
    if (file.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // A run that reads while another writes sees the old file or the new one, never half.
    std::filesystem::path temporary = file;
    // The process id keeps two runs that save at once from writing into the same temporary file.
    temporary += "." + std::to_string(::getpid());
    {
        // The inner block closes the stream, so the text is flushed before the rename.
        std::ofstream out(temporary, std::ios::trunc);
        out << endedAt << "\n";
        if (!out) return;
    }
    std::filesystem::rename(temporary, file, error);
    if (error) std::filesystem::remove(temporary, error);
}

const ClientPacingStore fileStore{loadEnd, saveEnd};

}  // namespace

void useExchangePacingFiles() { clientPacingSetStore(&fileStore); }
