// The HTML of the pages: one layout, the ranking rows, the program page, the viewer.

#include "web/web_pages.h"

#include <cstdio>

#include "web/web_text.h"

namespace {

// Builds each HTML page as one string from the model structs and does no I/O. Each public function
// assembles a body from the small helpers and hands it to layout, which adds the head, the
// navigation and the script. Escaping is split: layout escapes the title itself, so callers pass
// it raw, while the body goes in as it is and must already be escaped by whoever built it. The
// script tag comes after the body, so the page's elements exist when it runs.
std::string layout(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           htmlEscaped(title) +
           " \xE2\x80\x94 Ortivex</title><link rel=\"stylesheet\" href=\"/static/site.css\">"
           "<link rel=\"icon\" href=\"/static/rank1.png\">"
           "</head><body><header><h1>Ortivex contest</h1><a href=\"/\">Ranking</a>"
           "<a href=\"/api/ranking\">API</a></header><main>" +
           body + "</main><script src=\"/static/site.js\"></script></body></html>\n";
}

// The rank page's band of a place: yellow for 4 to 10, cyan to 20, magenta to 30, then grey.
int bandOf(int32_t place) {
    // Places count from 0 here, one less than the number shown: place 9 is shown as 10 and is the
    // last of band 0, and place 10, shown as 11, opens band 1. placeCell calls this from place 3
    // on, since the first three get images.
    return place <= 9 ? 0 : place <= 19 ? 1 : place <= 29 ? 2 : 3;
}

// The first three places become an image whose alt text carries the number; place 0 uses
// rank1.png.
std::string placeCell(int32_t place) {
    if (place < 3) {
        return "<img src=\"/static/rank" + std::to_string(place + 1) + ".png\" alt=\"" +
               std::to_string(place + 1) + "\">";
    }
    return "<span class=\"band band" + std::to_string(bandOf(place)) + "\">" +
           std::to_string(place + 1) + "</span>";
}

// Takes a ratio of 0 to 1, not a percentage: 2 wins of 3 battles come out as "66.7%".
std::string percent(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", ratio * 100.0);
    return text;
}

// The widest float needs 43 characters here (sign, 39 digits, point, one decimal, terminator), so
// 48 hold any finite score.
std::string oneDecimal(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string picture(const WebProgram& p) {
    return "<img class=\"pic\" src=\"/picture/" + p.id + "\" alt=\"\">";
}

std::string programLink(const WebProgram& p) {
    return "<a href=\"/program/" + p.id + "\">" + htmlEscaped(p.name) + "</a>";
}

}  // namespace

// Rows keep the order of snapshot.programs; nothing is sorted here, and the place shown comes from
// the program itself. A program without battles shows 0.0%, because ratio() guards the division.
std::string rankingPage(const WebSnapshot& snapshot) {
    std::string rows;
    for (const WebProgram& p : snapshot.programs) {
        rows += "<tr data-id=\"" + p.id + "\"><td class=\"place\">" + placeCell(p.place) +
                "</td><td>" + picture(p) + "</td><td>" + programLink(p) + "</td><td>" +
                htmlEscaped(p.author) + "</td><td class=\"num\">won " + std::to_string(p.wins) +
                " of " + std::to_string(p.battles) + " (" + percent(p.ratio()) +
                ")</td><td class=\"num\">score " + oneDecimal(p.score) + "</td></tr>";
    }
    std::string body = "<h2>Ranking</h2>";
    if (snapshot.programs.empty()) {
        body += "<p class=\"note\">No program has been published yet.</p>";
    } else {
        body += "<table class=\"rank\"><thead><tr><th>Place</th><th></th><th>Program</th>"
                "<th>Author</th><th>Battles</th><th>Score</th></tr></thead><tbody>" +
                rows + "</tbody></table>";
    }
    return layout("Ranking", body);
}

// Each result's opponent is dereferenced without a check, so it must be set, and the snapshot it
// points into must stay alive during the call.
std::string programPage(const WebProgram& p, const std::vector<WebResult>& results,
                        bool complete) {
    std::string body = "<h2>" + htmlEscaped(p.name) + "</h2><div class=\"facts\">" + picture(p) +
                       "<div>by " + htmlEscaped(p.author) + "<br>place " +
                       std::to_string(p.place + 1) + "<br>won <span class=\"num\" id=\"wins\">" +
                       std::to_string(p.wins) + "</span> of <span class=\"num\" id=\"battles\">" +
                       std::to_string(p.battles) + "</span> (" + percent(p.ratio()) +
                       ")<br>score " + oneDecimal(p.score) + "</div></div>";
    body += "<h3>Last scoring run</h3>";
    if (results.empty()) {
        body += "<p class=\"note\">This program has not played a scoring run yet.</p>";
    } else {
        body += "<table class=\"rank\" id=\"results\"><thead><tr><th>Opponent</th><th>Side</th>"
                "<th>Result</th><th></th></tr></thead><tbody>";
        for (const WebResult& r : results) {
            // The result is stored from side 1's view, so the side turns it round: result 1 is
            // "win" for side 1 and "loss" for side 2. The same word serves as the cell's CSS
            // class.
            const std::string word = resultWord(r.result, r.side);
            // The path names side 1 first, so the program and its opponent swap places when the
            // program played side 2.
            const std::string watch = r.side == 1 ? "/battle/" + p.id + "/" + r.opponent->id
                                                  : "/battle/" + r.opponent->id + "/" + p.id;
            body += "<tr><td>" + programLink(*r.opponent) + "</td><td>" +
                    std::to_string(r.side) + "</td><td class=\"" + word + "\">" + word +
                    "</td><td><a class=\"watch\" href=\"" + watch + "\">watch</a></td></tr>";
        }
        body += "</tbody></table>";
    }
    if (!complete) {
        body += "<p class=\"note\">More results are being played; reload the page soon.</p>";
    }
    return layout(p.name, body);
}

// The page holds no battle data, only the path of the trace in data-trace. The names also stand
// inside double-quoted attributes, so they depend on htmlEscaped covering quotes as well as angle
// brackets.
std::string battlePage(const WebProgram& one, const WebProgram& two) {
    const std::string body =
        "<h2>" + htmlEscaped(one.name) + " against " + htmlEscaped(two.name) +
        "</h2><div class=\"viewer\"><div class=\"sides\"><span class=\"side1\">" + picture(one) +
        programLink(one) + " (side 1)</span><span class=\"side2\">(side 2) " + programLink(two) +
        picture(two) + "</span></div><canvas id=\"view\" width=\"768\" height=\"768\" " +
        "data-trace=\"/api/battle/" + one.id + "/" + two.id + "\" data-name1=\"" +
        htmlEscaped(one.name) + "\" data-name2=\"" + htmlEscaped(two.name) +
        "\"></canvas><canvas id=\"timeline\" width=\"768\" height=\"40\"></canvas>"
        "<div class=\"controls\"><button id=\"play\" type=\"button\">Play</button>"
        "<input id=\"seek\" type=\"range\" min=\"0\" max=\"0\" value=\"0\" "
        "aria-label=\"Battle time\"><label>Speed <select id=\"speed\"><option value=\"0.5\">"
        "0.5\xC3\x97</option><option value=\"1\" selected>1\xC3\x97</option><option value=\"2\">"
        "2\xC3\x97</option><option value=\"4\">4\xC3\x97</option><option value=\"8\">8\xC3\x97"
        "</option></select></label><span id=\"state\"></span></div></div>"
        "<img id=\"pic1\" src=\"/picture/" +
        one.id + "\" alt=\"\" hidden><img id=\"pic2\" src=\"/picture/" + two.id +
        "\" alt=\"\" hidden>";
    // The names go in raw because layout escapes the title; escaping them here would show entities
    // in the browser tab.
    return layout(one.name + " against " + two.name, body);
}

std::string errorPage(int status, const std::string& message) {
    return layout(std::to_string(status), "<h2>" + std::to_string(status) + "</h2><p>" +
                                              htmlEscaped(message) + "</p>");
}
