// ortivex-cli json FILE PATH: loads a JSON document and prints the value found at PATH.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/value_text.h"
#include "runtime/memory_pool.h"
#include "text/json.h"

namespace {

void noteExhaustion(void* userData, int) { *static_cast<bool*>(userData) = true; }

std::string valueLine(const JsonNode& node) {
    switch (node.type) {
        case JsonString:
            return stringValueText(node.text.text(), static_cast<size_t>(node.text.length));
        case JsonNumber:
            return "number " + doubleText(node.number);
        case JsonBoolean:
            return node.boolean ? "boolean true" : "boolean false";
        case JsonObject:
            return "object " + std::to_string(node.children.count);
        case JsonArray:
            return "array " + std::to_string(node.children.count);
        default:
            return "null";
    }
}

int runJson(CliArgs& args) {
    if (!args.positional(2, 2)) return cliUsageError("json");
    const std::string& file = args.words[0];
    const std::string& path = args.words[1];
    std::string text;
    // A directory opens like a file but fails on the first read; it is no document either.
    std::error_code error;
    if (std::filesystem::is_directory(file, error) || !readWholeFile(file, text)) {
        std::printf("cannot load\n");
        std::fprintf(stderr, "ortivex-cli: cannot read %s\n", file.c_str());
        return ExitUnreadable;
    }
    // The document lives in a pool sized for the text; a pool that runs dry is doubled and the
    // text loaded again, so only a malformed text counts as not loadable.
    uint64_t size = (uint64_t{1} << 22) + 16 * static_cast<uint64_t>(text.size());
    const uint64_t largest = 0xF0000000u;
    for (;;) {
        if (size > largest) size = largest;
        std::unique_ptr<uint8_t[]> region(new uint8_t[size]);
        MemoryPool pool;
        pool.create(region.get(), static_cast<uint32_t>(size));
        bool exhausted = false;
        pool.outOfMemory = noteExhaustion;
        pool.userData = &exhausted;
        JsonDocument document;
        document.init(&pool);
        if (document.load(text.c_str())) {
            const JsonNode* node = document.findPath(path.c_str());
            if (!node) {
                std::printf("not found\n");
                return ExitRefused;
            }
            std::printf("%s\n", valueLine(*node).c_str());
            return ExitOk;
        }
        if (!exhausted || size == largest) {
            std::printf("cannot load\n");
            std::fprintf(stderr, "ortivex-cli: %s is not a loadable JSON document\n",
                         file.c_str());
            return ExitUnreadable;
        }
        size *= 2;
    }
}

CliRegistration json{"json", "json FILE PATH", "Finds a value in a JSON file by its path.",
                     runJson};

}  // namespace
