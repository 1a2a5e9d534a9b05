// Reading the game's text table and settings beside the tool.

#include "cli/game_files.h"

#include <cstdio>

#include "cli/command.h"
#include "cli/pool_region.h"
#include "contest/settings.h"
#include "text/json.h"

namespace {

// Loads the asset file and hands its document to read; empty when it cannot be loaded.
template <typename Read>
std::string withAsset(const char* relative, Read read) {
    std::string text;
    if (!readWholeFile(cliAssetPath(relative), text)) return "";
    PoolRegion region;
    if (!region.create((uint64_t{1} << 20) + 16 * static_cast<uint64_t>(text.size()))) return "";
    JsonDocument document;
    document.init(&region.pool);
    if (!document.load(text.c_str())) return "";
    return read(document);
}

}  // namespace

std::string gameSentence(const std::string& key) {
    return withAsset("assets/language.json", [&key](const JsonDocument& document) {
        return std::string(lookupText(document, key.c_str()));
    });
}

std::string gameSettingText(const std::string& key) {
    return withAsset("assets/config.json", [&key](const JsonDocument& document) {
        return std::string(settingText(document, key.c_str(), ""));
    });
}

void explainWithGameSentence(const std::string& file, const std::string& key) {
    const std::string sentence = gameSentence(key);
    if (!sentence.empty()) std::fprintf(stderr, "%s: %s\n", file.c_str(), sentence.c_str());
}
