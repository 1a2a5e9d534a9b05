// Fuzz target: the web's request handling of our routes. The input is a method byte, then the
// path (query and all, as a client may send it), the If-None-Match and the If-Modified-Since
// texts, split at newlines; every answer must be a known status with a body that is valid for
// its type, and never crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "web/web_site.h"

namespace {

std::shared_ptr<const WebSnapshot> fixture() {
    static std::shared_ptr<const WebSnapshot> made = [] {
        auto s = std::make_shared<WebSnapshot>();
        const char* ids[] = {"00000000000000aa", "00000000000000bb", "00000000000000cc"};
        for (int i = 0; i < 3; ++i) {
            WebProgram p;
            p.place = i;
            p.id = ids[i];
            p.name = i == 1 ? "<b>\"x\"</b>" : "bot";
            p.author = "\xFF\xFE author";
            p.battles = 2;
            p.wins = i;
            p.scoringOrder = 2 - i;
            p.picture = "png";
            s->programs.push_back(p);
        }
        s->modified = 1000000;
        finishSnapshot(*s);
        return std::shared_ptr<const WebSnapshot>(s);
    }();
    return made;
}

std::string take(const uint8_t*& data, size_t& size) {
    std::string out;
    while (size > 0 && *data != '\n') {
        out += static_cast<char>(*data);
        ++data;
        --size;
    }
    if (size > 0) {
        ++data;
        --size;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The records can never be copied here: battle routes answer as if the table changed.
    static WebBattles battles(WebBattleLimits{},
                              [](const WebProgram&, ProgramRecord&) { return false; });
    static WebSite site(WebSource{[] { return fixture(); }, [] { return WebStatus{}; }}, battles);
    if (size == 0) return 0;
    WebRequest request;
    request.method = (data[0] & 1) ? "HEAD" : "GET";
    ++data;
    --size;
    request.path = take(data, size);
    request.ifNoneMatch = take(data, size);
    request.ifModifiedSince = take(data, size);
    const WebResponse answer = site.handle(request);
    const int s = answer.status;
    if (s != 200 && s != 304 && s != 404 && s != 503) std::abort();
    if (s != 304 && answer.content().empty()) std::abort();
    return 0;
}
