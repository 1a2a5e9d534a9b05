// ortivex-cli json FILE PATH: loads a JSON document and prints the value found at PATH.

#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/pool_region.h"
#include "cli/value_text.h"
#include "text/json.h"

namespace {

// Prints one value of a JSON file as a single line. runJson reads the file, parses it in a pool
// that grows as needed, looks the path up and lets valueLine word the node by its type. The line
// is printed inside the loop, while the document and its pool still exist.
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
        // JSON's null has no case of its own and ends up here.
        default:
            return "null";
    }
}

int runJson(CliArgs& args) {
    if (!args.positional(2, 2)) return cliUsageError("json");
    const std::string& file = args.words[0];
    const std::string& path = args.words[1];
    std::string text;
    if (!readWholeFile(file, text)) return cliCannotRead(file, "cannot load");
    // The document lives in a pool sized for the text; a pool that runs dry is doubled and the
    // text loaded again, so only a malformed text counts as not loadable.
    GrowingPool pools((uint64_t{1} << 22) + 16 * static_cast<uint64_t>(text.size()), 0xF0000000u);
    // The first pool is 4 MiB plus 16 bytes for each byte of text, so a 1 MiB file starts with 20
    // MiB and goes on to 40 MiB if that runs dry. The largest size stays under the UINT32_MAX
    // limit of PoolRegion::create.
    while (pools.next()) {
        JsonDocument document;
        document.init(&pools.pool());
        if (document.load(text.c_str())) {
            // Once the text has loaded, the command ends either way: a missing path is an answer,
            // not a reason to try a larger pool.
            const JsonNode* node = document.findPath(path.c_str());
            if (!node) {
                std::printf("not found\n");
                return ExitRefused;
            }
            std::printf("%s\n", valueLine(*node).c_str());
            return ExitOk;
        }
    }
    std::printf("cannot load\n");
    std::fprintf(stderr, "ortivex-cli: %s is not a loadable JSON document\n", file.c_str());
    return ExitUnreadable;
}

// runJson is local to this file, so the pointer given here is how the rest of the tool reaches it.
CliRegistration json{"json", "json FILE PATH", "Finds a value in a JSON file by its path.", runJson,
                     "PATH is dotted names from the root, with [INDEX] for array items, for\n"
                     "example \"keys[2].key\".\n"
                     "\n"
                     "Prints one line:\n"
                     "  string \"TEXT\"          a string, escaped as the tool prints strings\n"
                     "  number N               the number as stored (%.17g)\n"
                     "  boolean true|false     \n"
                     "  null                   \n"
                     "  object COUNT           an object with COUNT members\n"
                     "  array COUNT            an array with COUNT items\n"
                     "  not found              nothing at PATH (exit 1)\n"
                     "  cannot load            FILE is missing or not JSON (exit 2)\n"};

}  // namespace
