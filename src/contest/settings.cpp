// Settings and text table lookups over the two documents loaded at start.

#include "contest/settings.h"

// Each reader resolves its key with findPath and tests the node's type before touching the value,
// so another kind counts as missing and is never converted: the text "5" asked for as a number
// gives the fallback.
const char* lookupText(const JsonDocument& document, const char* key) {
    const JsonNode* node = document.findPath(key);
    if (!node || node->type != JsonString) return "";
    return node->text.text();
}

bool settingBoolean(const JsonDocument& settings, const char* key, bool fallback) {
    const JsonNode* node = settings.findPath(key);
    if (!node || node->type != JsonBoolean) return fallback;
    return node->boolean != 0;
}

double settingNumber(const JsonDocument& settings, const char* key, double fallback) {
    const JsonNode* node = settings.findPath(key);
    // A stored 0 is a found value and is returned as it is.
    if (!node || node->type != JsonNumber) return fallback;
    return node->number;
}

const char* settingText(const JsonDocument& settings, const char* key, const char* fallback) {
    const JsonNode* node = settings.findPath(key);
    if (!node || node->type != JsonString) return fallback;
    return node->text.text();
}
