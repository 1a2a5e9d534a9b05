#pragma once
// What the web answers are made of: a snapshot of the program table as the web may show it
// (taken through the contest's locked views whenever the table changes, then shared by every
// request without touching the server), the status counts, and one program's results.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct WebProgram {
    int32_t place = 0;
    std::string id;
    std::string name;
    std::string author;
    int32_t battles = 0;
    int32_t wins = 0;
    float score = 0.0f;
    uint32_t seed = 0;
    uint32_t checksum = 0;
    int32_t scoringOrder = -1;
    std::string picture;  // the 48 x 48 picture as a PNG file

    double ratio() const { return battles == 0 ? 0.0 : static_cast<double>(wins) / battles; }
};

struct WebSnapshot {
    uint32_t signature = 0;
    uint32_t tableChecksum = 0;
    std::time_t modified = 0;  // when the web first saw this table
    std::vector<WebProgram> programs;
    std::unordered_map<std::string, int32_t> byId;
    // Made once per snapshot: the ranking answers and their validator.
    std::string rankingHtml;
    std::string rankingJson;
    std::string etag;

    const WebProgram* find(const std::string& id) const {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : &programs[static_cast<size_t>(it->second)];
    }
};

struct WebStatus {
    int32_t programs = 0;
    int64_t exchanges = 0;
    bool scoring = false;
    std::time_t lastStart = 0;  // 0: no run seen yet
    double lastSeconds = 0.0;
};

// One battle of a program in the last scoring run.
struct WebResult {
    const WebProgram* opponent = nullptr;
    int32_t side = 1;    // the program's side
    int32_t result = 0;  // BattleResult from side 1's view: 1, 2, 3 (0: could not be set up)
};

// "win", "loss" or "tie" for the program on side.
inline const char* resultWord(int32_t result, int32_t side) {
    if (result == 1) return side == 1 ? "win" : "loss";
    if (result == 2) return side == 2 ? "win" : "loss";
    return "tie";
}
