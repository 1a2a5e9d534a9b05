#pragma once
// The contest server on the web: an HTTP/1.1 server (cpp-httplib, on a thread pool of its
// own) beside the contest server, when the settings give "server.http" a port. A monitor
// thread takes a snapshot of the program table through the contest's locked views whenever
// the table changes and follows the scoring runs for the status; every request is answered
// from that snapshot, from memory, so requests never hold the table's lock. Battles are played
// on the web's own regions, a few at a time.
//
// Settings (all under "server"): "http" the port (0 or missing: off), "http address" (default
// "127.0.0.1"), "http threads" (16), "http rate" (requests a second per address, 0: no limit;
// default 50, bursts of twice that), "http traces" (battles played at once, 2), "http trace
// queue" (requests that may wait for one, 6), "http forwarded" (take the client's address from
// X-Forwarded-For when the peer is this machine: a reverse proxy), "http secret" (32 hex
// digits; default: a random secret made at the first start and kept in database/.web-secret).
//
// Shared state: the snapshot and the status behind one mutex (swapped whole); the rate
// buckets behind their own; the battles (web_battles.h) behind theirs.

#include <cstdint>
#include <memory>
#include <string>

#include "contest/server_state.h"
#include "text/json.h"

struct WebConfig {
    bool enabled = false;
    std::string address = "127.0.0.1";
    int32_t port = 0;
    int32_t threads = 16;
    double rate = 50.0;
    int32_t traces = 2;
    int32_t traceQueue = 6;
    bool forwarded = false;
    std::string secret;  // hex, when set
};

// The web part of the settings; portOverride >= 0 replaces "server.http" (tests: 0 = any
// free port, which also turns the web on).
WebConfig webConfigFrom(const JsonDocument& settings, int32_t portOverride = -1);

class WebServer;
void webDelete(WebServer* web);
struct WebServerDeleter {
    void operator()(WebServer* web) const { webDelete(web); }
};
using WebServerHandle = std::unique_ptr<WebServer, WebServerDeleter>;

// Starts the web part over a running contest server; null when it is off. When it should run
// but cannot (the address or port cannot be had), null with error set.
WebServerHandle webStart(Server& server, const WebConfig& config, std::string& error);
// The address pages are reached at, e.g. "http://127.0.0.1:8080/".
std::string webAddress(const WebServer& web);
int32_t webPort(const WebServer& web);
// Ends the HTTP threads and the monitor (also done when the handle lets go); the contest
// server is left running, and must outlive the web part.
void webStop(WebServer& web);
