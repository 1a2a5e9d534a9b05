// The JSON of the API answers.

#include "web/web_api.h"

#include "web/web_text.h"

namespace {

// Builds each JSON answer by string concatenation, with the object and array punctuation written
// by hand around the pieces. The ranking and the single-program answer share one list of program
// fields, returned without braces so that the ranking can close the object at once while the other
// appends its results first. Text values pass through jsonQuoted, which supplies their quotes.
std::string programFields(const WebProgram& p) {
    return "\"place\":" + std::to_string(p.place) + ",\"id\":" + jsonQuoted(p.id) +
           ",\"name\":" + jsonQuoted(p.name) + ",\"author\":" + jsonQuoted(p.author) +
           ",\"battles\":" + std::to_string(p.battles) + ",\"wins\":" + std::to_string(p.wins) +
           ",\"ratio\":" + jsonNumber(p.ratio()) + ",\"score\":" + jsonNumber(p.score);
}

}  // namespace

std::string rankingJson(const WebSnapshot& snapshot) {
    std::string out = "{\"checksum\":" + std::to_string(snapshot.tableChecksum) + ",\"programs\":[";
    for (size_t i = 0; i < snapshot.programs.size(); ++i) {
        // The comma goes before every entry but the first, so an empty snapshot gives a valid
        // "programs":[].
        if (i) out += ',';
        out += '{' + programFields(snapshot.programs[i]) + '}';
    }
    return out + "]}";
}

// Each result's opponent is followed as a pointer, so it must be non-null and the snapshot it
// points into must still be alive. A false complete tells the reader that some pairs are absent
// from the list.
std::string programJson(const WebProgram& program, const std::vector<WebResult>& results,
                        bool complete) {
    std::string out = '{' + programFields(program) + ",\"results\":[";
    for (size_t i = 0; i < results.size(); ++i) {
        const WebResult& r = results[i];
        if (i) out += ',';
        out += "{\"opponent\":" + jsonQuoted(r.opponent->id) + ",\"side\":" +
               std::to_string(r.side) + ",\"result\":\"" + resultWord(r.result, r.side) + "\"}";
    }
    out += "],\"complete\":";
    out += complete ? "true" : "false";
    return out + '}';
}

std::string statusJson(const WebStatus& status) {
    std::string out = "{\"programs\":" + std::to_string(status.programs) +
                      ",\"exchanges\":" + std::to_string(status.exchanges) +
                      ",\"scoring\":{\"running\":" + (status.scoring ? "true" : "false") +
                      ",\"last_start\":";
    // A start time of 0 means no start to report and becomes a bare null; a real one is a quoted
    // date.
    out += status.lastStart == 0 ? "null" : jsonQuoted(isoDate(status.lastStart));
    out += ",\"last_seconds\":" + jsonNumber(status.lastSeconds) + "}}";
    return out;
}

std::string errorJson(const std::string& message) {
    return "{\"error\":" + jsonQuoted(message) + "}";
}
