// ortivex-cli wav FILE: checks and loads FILE as a sound, as the game loads its sound effects.

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/pool_region.h"
#include "media/wav_reader.h"

namespace {

int runWav(CliArgs& args) {
    if (!args.positional(1, 1)) return cliUsageError("wav");
    const std::string& file = args.words[0];
    std::string data;
    if (!readWholeFile(file, data)) return cliCannotRead(file);
    // The samples are at most the file's size; the pool needs a little more for its headers.
    PoolRegion region;
    if (data.size() > 0x7FFF0000u || !region.create(data.size() + 4096, true)) {
        std::printf("rejected\n");
        std::fprintf(stderr, "ortivex-cli: %s is too large for a sound\n", file.c_str());
        return ExitRefused;
    }
    Sound sound;
    if (!sound.load(&region.pool, data.data(), static_cast<int32_t>(data.size()))) {
        std::printf("rejected\n");
        return ExitRefused;
    }
    std::printf("ok %d %d\n", sound.stereo ? 2 : 1, sound.size);
    return ExitOk;
}

CliRegistration wav{"wav", "wav FILE", "Checks and loads a WAV file as a sound.", runWav,
                    "Prints one line:\n"
                    "  ok CHANNELS BYTES   loaded: 1 or 2 channels, BYTES sample bytes kept\n"
                    "  rejected            not a sound the mixer plays (exit 1)\n"};

}  // namespace
