// The HTTP side: cpp-httplib's server and thread pool, the request limits, the per-address
// rate limit, the monitor thread that keeps the snapshot and the status, and the secret.

#include "web/web_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "contest/server_table_view.h"
#include "contest/settings.h"
#include "web/web_picture.h"
#include "web/web_site.h"
#include "web/web_text.h"

namespace {

// Runs an HTTP listener beside the contest server. webConfigFrom turns the settings into a
// WebConfig, and webStart builds a WebServer and starts it. A request passes admit and then
// answer, which hands it to the site object. Meanwhile the monitor thread builds a new snapshot
// when the table's signature changes and swaps the shared pointer under the mutex, so requests
// still holding the old one keep it alive until they finish. webStop or the handle's destructor
// ends both threads.
constexpr size_t maxHeaders = 48;
constexpr size_t maxPayload = 1024;  // the web takes no bodies
constexpr time_t ioTimeoutSeconds = 5;
constexpr size_t maxBuckets = 8192;

using Clock = std::chrono::steady_clock;

// Tokens per address: rate a second, at most twice that at once.
class RateLimit {
public:
    explicit RateLimit(double perSecond) : rate(perSecond) {}
    // Refills the address's bucket for the time since its last request, then spends one token. At
    // a rate of 50 a new address starts with 100 tokens; once they are spent, 0.1 seconds bring
    // back 5. A refused request spends nothing, and a rate of 0 skips the buckets.
    bool allow(const std::string& address) {
        if (rate <= 0.0) return true;
        const double now = seconds();
        std::lock_guard<std::mutex> hold(lock);
        // Has to come before the lookup: pruning erases entries and could leave b dangling.
        if (buckets.size() >= maxBuckets) prune(now);
        // try_emplace leaves an existing bucket as it is, so only a new address gets the full
        // allowance.
        Bucket& b = buckets.try_emplace(address, Bucket{2.0 * rate, now}).first->second;
        b.tokens = std::min(2.0 * rate, b.tokens + (now - b.at) * rate);
        b.at = now;
        if (b.tokens < 1.0) return false;
        b.tokens -= 1.0;
        return true;
    }

private:
    struct Bucket {
        double tokens;
        double at;
    };
    // The steady clock keeps refills right when the wall clock is set.
    static double seconds() {
        return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    }
    // Drops the buckets that would be full again by now (they hold nothing to remember).
    void prune(double now) {
        for (auto it = buckets.begin(); it != buckets.end();) {
            // At a rate of 50, a bucket left with 40 tokens is full after 1.2 seconds (40 + 60 =
            // 100). Dropping it then changes nothing, because allow would create it again just as
            // full.
            if (it->second.tokens + (now - it->second.at) * rate >= 2.0 * rate) {
                it = buckets.erase(it);
            } else {
                ++it;
            }
        }
        // When too many addresses are still below full, all are forgotten and start afresh, which
        // keeps the map bounded.
        if (buckets.size() >= maxBuckets) buckets.clear();
    }
    double rate;
    std::mutex lock;
    std::unordered_map<std::string, Bucket> buckets;
};

// '7' and 'f' give 7 * 16 + 15 = 127. out keeps its value when either character is not a hex
// digit.
bool hexByte(char h, char l, uint8_t& out) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const int a = digit(h), b = digit(l);
    if (a < 0 || b < 0) return false;
    out = static_cast<uint8_t>(a * 16 + b);
    return true;
}

// Whitespace is dropped first, so the newline loadSecret writes after the digits does no harm. A
// bad digit returns false with the earlier bytes already written, so secret must not be used after
// a failure.
bool secretFromHex(const std::string& text, uint8_t secret[serverSecretSize]) {
    std::string hex;
    for (char c : text) {
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') hex += c;
    }
    if (hex.size() != 2 * serverSecretSize) return false;
    for (int32_t i = 0; i < serverSecretSize; ++i) {
        if (!hexByte(hex[2 * i], hex[2 * i + 1], secret[i])) return false;
    }
    return true;
}

// The setting's secret, else database/.web-secret, made at the first start (random, readable
// by the server's user only). The name starts with a dot, so the database never takes it for
// a program.
bool loadSecret(const Server& server, const WebConfig& config, uint8_t secret[serverSecretSize],
                std::string& error) {
    if (!config.secret.empty()) {
        if (secretFromHex(config.secret, secret)) return true;
        error = "\"server.http secret\" is not 32 hex digits";
        return false;
    }
    const std::filesystem::path path = std::filesystem::path(server.database) / ".web-secret";
    {
        // A missing or malformed file is no error: control falls through and a new secret
        // overwrites every byte.
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in && secretFromHex(text, secret)) return true;
    }
    std::random_device device;
    std::string hex;
    for (int32_t i = 0; i < serverSecretSize; ++i) {
        secret[i] = static_cast<uint8_t>(device() & 0xFF);
        char two[3];
        std::snprintf(two, sizeof two, "%02x", secret[i]);
        hex += two;
    }
    // The digits go to a second file that is renamed over the real one last, so a failed open
    // leaves the old file untouched.
    const std::filesystem::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << hex << "\n";
        if (!out) {
            error = "cannot write " + path.string();
            return false;
        }
    }
    std::error_code ignored;
    std::filesystem::permissions(temporary, std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_write,
                                 ignored);
    std::filesystem::rename(temporary, path, ignored);
    if (ignored) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace

class WebServer {
public:
    WebServer(Server& contest, const WebConfig& config)
        : contest(contest),
          config(config),
          rateLimit(config.rate),
          battles(limitsOf(config),
                  [this](const WebProgram& p, ProgramRecord& out) {
                      // The snapshot p comes from may be older than the table, so the checksum
                      // goes along with the place. this->contest is needed because the
                      // constructor's parameter hides the member and is not captured.
                      return serverCopyForBattle(this->contest, p.place, p.checksum, out);
                  }),
          site(WebSource{[this] { return snapshot(); }, [this] { return status(); }}, battles) {
        // An empty snapshot stands in until start takes the first real one, so current is never
        // null.
        current = std::make_shared<WebSnapshot>();
        current->modified = std::time(nullptr);
        finishSnapshot(*current);
    }

    // The order counts: the secret is loaded before the first refresh, which passes it to the
    // table visit, and the handlers and the port are set before the threads begin. On failure no
    // thread has been started.
    bool start(std::string& error) {
        if (!loadSecret(contest, config, secret, error)) return false;
        refresh(true);
        const int32_t threads = config.threads;
        // cpp-httplib calls this once it listens, on the listener thread, and owns the pool it
        // gets. threads is captured by value because start may have returned by then.
        http.new_task_queue = [threads] {
            return new httplib::ThreadPool(static_cast<size_t>(threads));
        };
        // Answers are written in one go; waiting for more to send only adds delay.
        http.set_tcp_nodelay(true);
        http.set_payload_max_length(maxPayload);
        http.set_read_timeout(ioTimeoutSeconds, 0);
        http.set_write_timeout(ioTimeoutSeconds, 0);
        http.set_keep_alive_timeout(ioTimeoutSeconds);
        http.set_keep_alive_max_count(1000);
        // Handled sends the answer admit has filled in; Unhandled lets the request go on to the
        // Get handler below, which cpp-httplib also uses for HEAD.
        http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                   : httplib::Server::HandlerResponse::Handled;
        });
        http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            answer(req, res);
        });
        // With port 0 the system picks a free port, and the number it picked is kept for port()
        // and webAddress.
        if (config.port == 0) {
            const int bound = http.bind_to_any_port(config.address.c_str());
            if (bound <= 0) {
                error = "cannot listen on " + config.address;
                return false;
            }
            boundPort = bound;
        } else {
            if (!http.bind_to_port(config.address.c_str(), config.port)) {
                error = "cannot listen on " + config.address + ":" + std::to_string(config.port);
                return false;
            }
            boundPort = config.port;
        }
        listener = std::thread([this] { http.listen_after_bind(); });
        monitor = std::thread([this] { watch(); });
        return true;
    }

    // The exchange lets only the first call through, so the destructor does nothing more after
    // webStop. The same flag ends the monitor's loop. The joinable checks cover a start that
    // failed before the threads were made.
    void stop() {
        if (stopping.exchange(true)) return;
        http.stop();
        if (listener.joinable()) listener.join();
        if (monitor.joinable()) monitor.join();
    }

    ~WebServer() { stop(); }

    int32_t port() const { return boundPort; }
    const WebConfig& settings() const { return config; }

private:
    static WebBattleLimits limitsOf(const WebConfig& config) {
        WebBattleLimits limits;
        limits.running = config.traces;
        limits.waiting = config.traceQueue;
        return limits;
    }

    std::shared_ptr<const WebSnapshot> snapshot() {
        std::lock_guard<std::mutex> hold(lock);
        return current;
    }

    // Merges two sources: the counts and the scoring flag are read from the contest now, while
    // lastStart and lastSeconds are what followScoring recorded. The contest is asked before the
    // mutex is taken, so the mutex is held just for the copy.
    WebStatus status() {
        const ServerStatusView view = serverStatusOf(contest);
        std::lock_guard<std::mutex> hold(lock);
        WebStatus s = scoring;
        s.programs = view.programs;
        s.exchanges = view.exchanges;
        s.scoring = view.scoring;
        return s;
    }

    // The client's address for the rate limit: the peer, or behind a proxy on this machine
    // the last address the proxy added.
    std::string clientOf(const httplib::Request& req) const {
        // The header counts only when the peer is this machine, since a direct client could write
        // it itself. From "a, b" the last entry, b, is taken. An empty value or one of 64
        // characters or more falls back to the peer's address.
        if (config.forwarded && (req.remote_addr == "127.0.0.1" || req.remote_addr == "::1")) {
            std::string forwarded = req.get_header_value("X-Forwarded-For");
            const size_t comma = forwarded.rfind(',');
            if (comma != std::string::npos) forwarded = forwarded.substr(comma + 1);
            while (!forwarded.empty() && forwarded.front() == ' ') forwarded.erase(0, 1);
            if (!forwarded.empty() && forwarded.size() < 64) return forwarded;
        }
        return req.remote_addr;
    }

    static void common(httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "same-origin");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' data:; object-src 'none'; "
                       "base-uri 'none'; frame-ancestors 'none'");
    }

    // Returns false once res holds a complete refusal. The common headers are set first so that
    // refusals carry them too, and the rate check comes last, so a request refused for its method
    // or header count spends no token.
    bool admit(const httplib::Request& req, httplib::Response& res) {
        common(res);
        if (req.method != "GET" && req.method != "HEAD") {
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
            res.set_content(errorText("Only GET and HEAD are answered."), "text/plain");
            return false;
        }
        if (req.headers.size() > maxHeaders) {
            res.status = 431;
            res.set_content(errorText("Too many header fields."), "text/plain");
            return false;
        }
        if (!rateLimit.allow(clientOf(req))) {
            res.status = 429;
            res.set_header("Retry-After", "1");
            res.set_content(errorText("Too many requests from this address."), "text/plain");
            return false;
        }
        return true;
    }

    static std::string errorText(const char* text) { return std::string(text) + "\n"; }

    void answer(const httplib::Request& req, httplib::Response& res) {
        WebRequest request;
        request.method = req.method;
        request.path = req.path;
        request.ifNoneMatch = req.get_header_value("If-None-Match");
        request.ifModifiedSince = req.get_header_value("If-Modified-Since");
        const WebResponse made = site.handle(request);
        res.status = made.status;
        for (const auto& h : made.headers) res.set_header(h.first.c_str(), h.second);
        // A 304 has no body; the client goes on using its cached copy.
        if (made.status == 304) return;
        res.set_content(made.content(), made.contentType.c_str());
    }

    // Takes a new snapshot when the table changed; always when forced.
    void refresh(bool force) {
        // Read before the table is visited. If the table changes in between, the new snapshot
        // carries the older signature, and the next look sees a difference and takes another.
        const uint32_t signature = serverTableSignature(contest);
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!force && signature == current->signature) return;
        }
        auto made = std::make_shared<WebSnapshot>();
        made->signature = signature;
        made->modified = std::time(nullptr);
        // Room for one 260-character name per table slot, handed to serverVisitTable below as an
        // array of char[260].
        names.resize(static_cast<size_t>(serverTableSize) * 260);
        struct Visit {
            WebSnapshot* snapshot;
        } visit{made.get()};
        ServerTableVisitor visitor;
        visitor.context = &visit;
        // The callback captures nothing and reaches the snapshot through context, which points at
        // visit on this stack frame.
        visitor.program = [](void* context, const ServerProgramView& view) {
            WebProgram p;
            p.place = view.place;
            p.id = view.id;
            p.name = view.name.text;
            p.author = view.author.text;
            p.battles = view.battles;
            p.wins = view.wins;
            // An infinite or NaN score becomes 0, so the pages and the JSON get a finite number.
            p.score = std::isfinite(view.score) ? view.score : 0.0f;
            p.seed = view.seed;
            p.checksum = view.checksum;
            p.scoringOrder = view.scoringOrder;
            p.picture = picturePng(view.picture, recordPictureSide, recordPictureSide);
            static_cast<Visit*>(context)->snapshot->programs.push_back(std::move(p));
        };
        serverVisitTable(contest, secret, reinterpret_cast<char(*)[260]>(names.data()), visitor);
        made->tableChecksum = serverStatusOf(contest).tableChecksum;
        finishSnapshot(*made);
        // The snapshot is built in full without the mutex; readers wait only for this pointer
        // swap.
        std::lock_guard<std::mutex> hold(lock);
        current = std::move(made);
    }

    // Follows the scoring runs: their start as this thread first sees it, their length.
    void followScoring() {
        const ServerStatusView view = serverStatusOf(contest);
        const auto now = Clock::now();
        std::lock_guard<std::mutex> hold(lock);
        // The start is the moment the monitor first sees the run, so it can lag by the pause
        // between two looks.
        if (view.scoring && !runSeen) {
            runSeen = true;
            runStarted = now;
            scoring.lastStart = std::time(nullptr);
        }
        // A changed count is taken as the end of a run. One first seen at second 10 whose count
        // changes at second 13 gets lastSeconds 3.0; one that was never seen running gets 0.0.
        if (view.scoringRuns != runsSeen) {
            if (!runSeen) scoring.lastStart = std::time(nullptr);  // began and ended between looks
            scoring.lastSeconds =
                runSeen ? std::chrono::duration<double>(now - runStarted).count() : 0.0;
            runsSeen = view.scoringRuns;
            runSeen = view.scoring;
            if (runSeen) runStarted = now;
        }
    }

    void watch() {
        {
            std::lock_guard<std::mutex> hold(lock);
            // Runs that ended before the monitor began are taken as known, so they are not
            // reported as new.
            runsSeen = serverStatusOf(contest).scoringRuns;
        }
        while (!stopping.load()) {
            followScoring();
            refresh(false);
            // Ten naps of 20 ms make about 200 ms between looks, while stop() waits for one nap at
            // most instead of the whole pause.
            for (int i = 0; i < 10 && !stopping.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }

    Server& contest;
    WebConfig config;
    uint8_t secret[serverSecretSize] = {};
    RateLimit rateLimit;
    // Must stay declared before site, whose initialiser is given it.
    WebBattles battles;
    WebSite site;
    httplib::Server http;
    std::thread listener;
    std::thread monitor;
    std::atomic<bool> stopping{false};
    int32_t boundPort = 0;
    // Buffer of refresh, kept between calls. It needs no mutex: start calls refresh before the
    // monitor exists, and afterwards only the monitor does.
    std::vector<char> names;

    // Guards the members declared below it.
    std::mutex lock;
    std::shared_ptr<WebSnapshot> current;
    WebStatus scoring;
    bool runSeen = false;
    int32_t runsSeen = 0;
    Clock::time_point runStarted;
};

WebConfig webConfigFrom(const JsonDocument& settings, int32_t portOverride) {
    WebConfig c;
    const double port = settingNumber(settings, "server.http", 0.0);
    // A port outside 1 to 65535 turns the web off rather than being clamped, and a fraction is cut
    // off.
    c.port = port >= 1.0 && port <= 65535.0 ? static_cast<int32_t>(port) : 0;
    c.enabled = c.port != 0;
    if (portOverride >= 0) {
        c.port = portOverride;
        c.enabled = true;
    }
    c.address = settingText(settings, "server.http address", "127.0.0.1");
    if (c.address.empty()) c.address = "127.0.0.1";
    // A value out of range gives the fallback, not the nearest bound: 300 threads become 16, not
    // 256.
    auto count = [&](const char* key, int32_t fallback, int32_t low, int32_t high) {
        const double v = settingNumber(settings, key, fallback);
        return v >= low && v <= high ? static_cast<int32_t>(v) : fallback;
    };
    c.threads = count("server.http threads", 16, 2, 256);
    c.traces = count("server.http traces", 2, 1, 16);
    // This may be lowered at the end: with 8 threads, 2 traces and a queue of 6, the queue becomes
    // 8 - 2 - 2 = 4.
    c.traceQueue = count("server.http trace queue", 6, 0, 64);
    const double rate = settingNumber(settings, "server.http rate", 50.0);
    c.rate = rate >= 0.0 && rate <= 1e6 ? rate : 50.0;
    c.forwarded = settingBoolean(settings, "server.http forwarded", false);
    c.secret = settingText(settings, "server.http secret", "");
    // Battles waiting for a turn hold HTTP threads; enough are left for the other pages.
    if (c.traces + c.traceQueue > c.threads - 2) c.traceQueue = std::max(0, c.threads - 2 - c.traces);
    return c;
}

// Clearing error first lets the caller tell two null results apart: an empty error means the web
// is off, a filled one that it could not start.
WebServerHandle webStart(Server& server, const WebConfig& config, std::string& error) {
    error.clear();
    if (!config.enabled || !server.enabled) return nullptr;
    WebServerHandle web(new WebServer(server, config));
    if (!web->start(error)) return nullptr;
    return web;
}

std::string webAddress(const WebServer& web) {
    const std::string& host = web.settings().address;
    // A colon marks an IPv6 literal, which needs square brackets in a URL so that its own colons
    // are not read as the port separator.
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(web.port()) + "/";
}

int32_t webPort(const WebServer& web) {
    return web.port();
}

void webStop(WebServer& web) {
    web.stop();
}

// WebServer is an incomplete type in the header, so the handle's deleter calls this function,
// which is compiled where the class is complete and its destructor can run.
void webDelete(WebServer* web) {
    delete web;
}
