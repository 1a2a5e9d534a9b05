// Routing, the ranking's validators, not-found and busy answers.

#include "web/web_site.h"

#include "web/web_api.h"
#include "web/web_assets.h"
#include "web/web_pages.h"
#include "web/web_text.h"

namespace {

// Maps a request's path to an answer without touching any connection. WebSite::handle splits the
// path, drops a leading "api" segment and compares what is left with fixed routes, so the page and
// JSON forms share most of the code. The program and battle routes work on the one snapshot that
// handle took, and turn the battle service's Busy and Gone into a 503 with a Retry-After. Large
// bodies are passed on as shared pointers instead of being copied. finishSnapshot has to run
// before a snapshot is served, because ranking sends the page, JSON and ETag stored there.
constexpr const char* jsonType = "application/json";

// The path's segments after the leading '/'; false for an empty segment (a doubled or
// trailing slash) or too many.
bool segmentsOf(const std::string& path, std::vector<std::string>& out) {
    out.clear();
    if (path.empty() || path[0] != '/' || path.size() > 256) return false;
    // The root yields no segments and still succeeds; handle reads the empty list as the ranking
    // page.
    if (path == "/") return true;
    size_t at = 1;
    // The <= gives a trailing slash one more turn: for "/a/" at ends at 3, the path's size, so
    // slash equals at and the path is refused. For "/a" at ends at 3, past the size 2, and the
    // loop stops.
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        // Four segments are enough for the longest route, /api/battle/ with two ids.
        if (slash == at || out.size() >= 4) return false;
        out.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return true;
}

// An error as JSON for the API, as a page for a browser.
WebResponse errorResponse(int status, bool json, const std::string& message) {
    WebResponse r;
    r.status = status;
    if (json) {
        r.contentType = jsonType;
        r.body = errorJson(message);
    } else {
        r.body = errorPage(status, message);
    }
    return r;
}

WebResponse notFound(bool json, const std::string& message) {
    return errorResponse(404, json, message);
}

WebResponse busy(bool json) {
    WebResponse r =
        errorResponse(503, json, "Too many battles are being played; try again in a few seconds.");
    // The wait is sent in whole seconds, 3 with the present constant.
    r.headers.emplace_back("Retry-After", std::to_string(webRetryAfterSeconds));
    return r;
}

WebResponse gone(bool json) {
    // The table changed under the request: the program was replaced or the table re-sorted.
    WebResponse r = busy(json);
    // busy has already added its own Retry-After; without the clear the answer would carry two,
    // and header() would return the longer one.
    r.headers.clear();
    r.headers.emplace_back("Retry-After", "1");
    return r;
}

// Searches the raw header text, so a list of tags or a W/ prefix needs no parsing. The etag must
// come with its quotes: they keep it from matching inside a longer tag.
bool etagMatches(const std::string& header, const std::string& etag) {
    if (header.empty()) return false;
    if (header.find('*') != std::string::npos) return true;
    return header.find(etag) != std::string::npos;
}

}  // namespace

// Compares names by exact case and returns the first match; an absent header and an empty one both
// give "".
std::string WebResponse::header(const std::string& name) const {
    for (const auto& h : headers) {
        if (h.first == name) return h.second;
    }
    return "";
}

// Upper case is refused, so an id has a single spelling. The routes call this before they look an
// id up in a snapshot.
bool webIdValid(const std::string& id) {
    if (id.size() != 16) return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

void finishSnapshot(WebSnapshot& snapshot) {
    // Starting from an empty index lets this run again on the same snapshot. The index stores
    // positions in programs, so reordering programs afterwards would make it point at the wrong
    // ones.
    snapshot.byId.clear();
    for (size_t i = 0; i < snapshot.programs.size(); ++i) {
        snapshot.byId.emplace(snapshot.programs[i].id, static_cast<int32_t>(i));
    }
    snapshot.rankingHtml = rankingPage(snapshot);
    snapshot.rankingJson = rankingJson(snapshot);
    // Stored without quotes; ranking adds them with a letter. Signature 31 and checksum 171 give
    // 0000001f-000000ab.
    snapshot.etag = hexText(snapshot.signature) + "-" + hexText(snapshot.tableChecksum);
}

// The battle service is kept by reference and must outlive the site; the source is moved in and
// owned.
WebSite::WebSite(WebSource given, WebBattles& battleService)
    : source(std::move(given)), battles(battleService) {}

WebResponse WebSite::handle(const WebRequest& request) const {
    std::vector<std::string> parts;
    if (!segmentsOf(request.path, parts)) {
        // The split failed, so parts can't tell which form is wanted; the raw prefix decides
        // between JSON and a page.
        return notFound(request.path.rfind("/api/", 0) == 0, "No such page.");
    }
    if (parts.empty()) return ranking(request, false);
    const bool api = parts[0] == "api";
    // With the prefix gone, /api/battle/x/y and /battle/x/y both have three parts and meet the
    // same tests below.
    if (api) parts.erase(parts.begin());
    // A bare /api leaves no parts, so every route has to test n before it reads parts[0].
    const size_t n = parts.size();
    if (!api && n == 2 && parts[0] == "static") {
        const WebAsset* asset = findWebAsset(request.path);
        if (asset == nullptr) return notFound(false, "No such file.");
        WebResponse r;
        r.contentType = asset->contentType;
        r.body = asset->body;
        r.headers.emplace_back("Cache-Control", "public, max-age=3600");
        return r;
    }
    if (api && n == 1 && parts[0] == "ranking") return ranking(request, true);
    if (api && n == 1 && parts[0] == "status") {
        WebResponse r;
        r.contentType = jsonType;
        r.body = statusJson(source.status());
        r.headers.emplace_back("Cache-Control", "no-cache");
        return r;
    }
    // This pointer keeps the snapshot alive for the whole call, which the references given to
    // program and battle depend on, even if the source moves on to a newer one meanwhile.
    const std::shared_ptr<const WebSnapshot> snapshot = source.snapshot();
    if (!api && n == 2 && parts[0] == "picture") {
        const WebProgram* p = webIdValid(parts[1]) ? snapshot->find(parts[1]) : nullptr;
        if (p == nullptr) return notFound(false, "No program has this id.");
        WebResponse r;
        r.contentType = "image/png";
        // An aliasing pointer: it points at the picture but shares ownership of the snapshot, so
        // the bytes stay valid until the answer is dropped.
        r.shared = std::shared_ptr<const std::string>(snapshot, &p->picture);
        r.headers.emplace_back("ETag", "\"p" + hexText(p->checksum) + "\"");
        r.headers.emplace_back("Cache-Control", "public, max-age=60");
        return r;
    }
    if (n == 2 && parts[0] == "program") return program(*snapshot, parts[1], api);
    if (n == 3 && parts[0] == "battle") return battle(*snapshot, parts[1], parts[2], api);
    return notFound(api, "No such page.");
}

WebResponse WebSite::ranking(const WebRequest& request, bool json) const {
    const std::shared_ptr<const WebSnapshot> snapshot = source.snapshot();
    WebResponse r;
    // The letter separates the two forms of one snapshot; otherwise a tag received with the page
    // would also validate the JSON.
    const std::string etag = "\"" + std::string(json ? "a" : "h") + snapshot->etag + "\"";
    r.headers.emplace_back("ETag", etag);
    r.headers.emplace_back("Last-Modified", httpDate(snapshot->modified));
    r.headers.emplace_back("Cache-Control", "public, max-age=5");
    std::time_t since = 0;
    // The date counts only when no If-None-Match was sent. A missing or malformed date fails to
    // parse and leads to a full answer; a date equal to the snapshot's own counts as not modified.
    const bool notModified =
        !request.ifNoneMatch.empty()
            ? etagMatches(request.ifNoneMatch, etag)
            : parseHttpDate(request.ifModifiedSince, since) && snapshot->modified <= since;
    if (json) r.contentType = jsonType;
    // The validators and Cache-Control are already in place, so the 304 carries them too, with no
    // body.
    if (notModified) {
        r.status = 304;
        return r;
    }
    // The snapshot lives as long as any answer made from it.
    r.shared = std::shared_ptr<const std::string>(
        snapshot, json ? &snapshot->rankingJson : &snapshot->rankingHtml);
    return r;
}

WebResponse WebSite::program(const WebSnapshot& snapshot, const std::string& id, bool json) const {
    const WebProgram* p = webIdValid(id) ? snapshot.find(id) : nullptr;
    if (p == nullptr) return notFound(json, "No program has this id.");
    std::vector<WebResult> results;
    bool complete = true;
    const WebBattleStatus status = battles.results(snapshot, *p, results, complete);
    if (status == WebBattleStatus::Busy) return busy(json);
    if (status == WebBattleStatus::Gone) return gone(json);
    WebResponse r;
    if (json) {
        r.contentType = jsonType;
        r.body = programJson(*p, results, complete);
    } else {
        r.body = programPage(*p, results, complete);
    }
    return r;
}

WebResponse WebSite::battle(const WebSnapshot& snapshot, const std::string& id1,
                            const std::string& id2, bool json) const {
    const WebProgram* one = webIdValid(id1) ? snapshot.find(id1) : nullptr;
    const WebProgram* two = webIdValid(id2) ? snapshot.find(id2) : nullptr;
    if (one == nullptr || two == nullptr) return notFound(json, "No program has this id.");
    // Both pointers lead into the same snapshot, so comparing addresses is enough to spot the same
    // program.
    if (one == two) return notFound(json, "A program does not battle itself.");
    WebResponse r;
    // The page is made from the two programs alone; the JSON form is the one that asks the battle
    // service for a trace and may be answered with a 503.
    if (!json) {
        r.body = battlePage(*one, *two);
        return r;
    }
    std::shared_ptr<const std::string> trace;
    const WebBattleStatus status = battles.trace(*one, *two, trace);
    if (status == WebBattleStatus::Busy) return busy(true);
    if (status == WebBattleStatus::Gone) return gone(true);
    r.contentType = jsonType;
    r.shared = trace;
    r.headers.emplace_back("Cache-Control", "public, max-age=60");
    return r;
}
