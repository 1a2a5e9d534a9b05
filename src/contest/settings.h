#pragma once
// Settings and text table lookups: every word the game shows is read from the text table
// ("assets/language.json") by its dotted key, and every setting from "assets/config.json". A
// missing key is never an error: a text shows as "", a setting takes its default.

#include <cstdint>

#include "text/json.h"

// The text of the text-table key, "" when the key is missing or not a text.
const char* lookupText(const JsonDocument& document, const char* key);

// Settings readers: a missing key or one of another kind gives the default.
bool settingBoolean(const JsonDocument& settings, const char* key, bool fallback);
double settingNumber(const JsonDocument& settings, const char* key, double fallback);
const char* settingText(const JsonDocument& settings, const char* key, const char* fallback);
