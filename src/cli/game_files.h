#pragma once
// What ortivex-cli reads from the game's own files beside it: a text of the English text table
// (assets/language.json), so that the tool explains a refusal in the sentence the game shows,
// and a setting of assets/config.json, so that its defaults are the game's.

#include <string>

// The text table's sentence for a dotted key; empty when the table or the key is missing.
std::string gameSentence(const std::string& key);
// The text setting of assets/config.json; empty when the file or the key is missing.
std::string gameSettingText(const std::string& key);
// Writes "FILE: SENTENCE" for the key on standard error when the table has a sentence for it.
void explainWithGameSentence(const std::string& file, const std::string& key);
