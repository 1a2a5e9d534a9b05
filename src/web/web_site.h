#pragma once
// The routes of the web: a request (method, path, the cache validators it sent) becomes an
// answer (status, type, body, headers), with no HTTP library in sight, so that the tests and
// the fuzz target drive exactly what the server runs. Paths are matched whole; ids are 16
// lowercase hex digits; anything else is 404.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "web/web_battles.h"
#include "web/web_model.h"

struct WebRequest {
    std::string method = "GET";  // GET or HEAD (the server refuses others before routing)
    std::string path = "/";      // decoded, without the query
    std::string ifNoneMatch;
    std::string ifModifiedSince;
};

struct WebResponse {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::shared_ptr<const std::string> shared;  // a cached body, when set (instead of body)
    std::vector<std::pair<std::string, std::string>> headers;

    const std::string& content() const { return shared ? *shared : body; }
    std::string header(const std::string& name) const;
};

struct WebSource {
    std::function<std::shared_ptr<const WebSnapshot>()> snapshot;
    std::function<WebStatus()> status;
};

// The seconds a refused battle asks the browser to wait.
constexpr int webRetryAfterSeconds = 3;

class WebSite {
public:
    WebSite(WebSource source, WebBattles& battles);
    WebResponse handle(const WebRequest& request) const;

private:
    WebResponse ranking(const WebRequest& request, bool json) const;
    WebResponse program(const WebSnapshot& snapshot, const std::string& id, bool json) const;
    WebResponse battle(const WebSnapshot& snapshot, const std::string& id1,
                       const std::string& id2, bool json) const;

    WebSource source;
    WebBattles& battles;
};

// Made once per snapshot: the ranking page and answer and their ETag.
void finishSnapshot(WebSnapshot& snapshot);
// True for a 16-digit lowercase hex id.
bool webIdValid(const std::string& id);
