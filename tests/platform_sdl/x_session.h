#pragma once
// A virtual X server for the tests that open real windows, one per test: Xvfb picks a display
// that is free and reports it (-displayfd), and the tests use exactly that display, handing it
// to every process that talks to the server (the game, xdotool, import) in its environment
// rather than through this process's own. Every step (the start, a window to appear, an X tool,
// a screenshot) has its own time-out and says which step failed. The server is stopped by its
// process id. Shared by the SDL backend's window tests and the end-to-end tests.

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform_sdl/child_process.h"

class XSession {
public:
    XSession() = default;
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession() { stop(); }

    // Starts Xvfb with one screen of the given size and waits up to timeoutMs until it reports
    // the display it accepts connections on. On failure, failure says why.
    bool start(int width = 1280, int height = 1024, int timeoutMs = 20000) {
        stop();
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return fail("start Xvfb: no pipe");
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        log = scratchFileName("ortivex-xvfb") + ".log";
        // -noreset: the server outlives the test's last client closing.
        bool started = server.start(
            {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
            log, {}, "", fds[1]);
        close(fds[1]);
        if (!started) {
            close(fds[0]);
            return fail("start Xvfb: it could not be run");
        }
        // Xvfb writes the display number once it accepts connections; the pipe ends (no
        // number) when it gives up.
        std::string number;
        bool ended = false;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!ended) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') {
                ended = true;
            } else {
                number += c;
            }
        }
        close(fds[0]);
        if (!ended || number.empty()) {
            std::string why =
                ended ? "it ended without reporting a display"
                      : "no display reported within " + std::to_string(timeoutMs / 1000) + " s";
            stop();
            return fail("start Xvfb: " + why + "\n" + readFileText(log));
        }
        display = ":" + number;
        return true;
    }

    void stop() {
        server.stop(SIGTERM, 5000);
        if (!log.empty()) std::remove(log.c_str());
        log.clear();
    }

    // The environment entries that point an X client at this server and nowhere else.
    std::vector<std::string> environment() const {
        return {"DISPLAY=" + display, "WAYLAND_DISPLAY="};
    }

    // Runs an X client (xdotool, import) against this server, at most timeoutMs.
    CommandResult run(const std::vector<std::string>& args, int timeoutMs = 10000) const {
        return runCommand(args, environment(), timeoutMs);
    }

    // Runs an X client as one named step of a test; false, with the step, the command and its
    // error output in failure, when it fails or runs out of time.
    bool step(const std::string& what, const std::vector<std::string>& args,
              int timeoutMs = 10000) {
        CommandResult r = run(args, timeoutMs);
        if (r.status == 0) return true;
        return fail(what + ": " + describeRun(args, r));
    }

    // Waits up to timeoutMs for a visible window titled exactly title; its id goes to window.
    // owner, when given, is the process that opens it: its end ends the wait at once.
    bool findWindow(const std::string& title, std::string& window, int timeoutMs,
                    ChildProcess* owner = nullptr) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            CommandResult r =
                run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
            std::string first = r.output.substr(0, r.output.find('\n'));
            if (r.status == 0 && !first.empty()) {
                window = first;
                return true;
            }
            if (owner != nullptr && !owner->running()) {
                return fail("window \"" + title + "\": its process ended before it showed\n" +
                            owner->output());
            }
            if (std::chrono::steady_clock::now() >= end) {
                return fail("window \"" + title + "\": not shown within " +
                            std::to_string(timeoutMs / 1000) + " s");
            }
            sleepMs(50);
        }
    }

    std::string display;  // ":N", as the server reported it
    std::string failure;  // the step that failed last, and why

private:
    bool fail(const std::string& why) {
        failure = why;
        return false;
    }

    ChildProcess server;
    std::string log;
};

// An RGB screenshot of one X window, width * height * 3 bytes, from the X server itself.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    unsigned char at(int x, int y, int channel) const {
        return rgb[(static_cast<size_t>(y) * width + x) * 3 + channel];
    }
};

// Writes the pixels of shot as a PNG picture (with ImageMagick's convert), at most timeoutMs.
// On failure, x.failure says why.
inline bool saveScreenshot(XSession& x, const Screenshot& shot, const std::string& png,
                           int timeoutMs = 10000) {
    std::string raw = scratchFileName("ortivex-keep") + ".rgb";
    FILE* f = std::fopen(raw.c_str(), "wb");
    bool written =
        f != nullptr && std::fwrite(shot.rgb.data(), 1, shot.rgb.size(), f) == shot.rgb.size();
    if (f != nullptr) written = std::fclose(f) == 0 && written;
    std::string size = std::to_string(shot.width) + "x" + std::to_string(shot.height);
    bool ok =
        written &&
        x.step("keep screenshot " + png,
               {"convert", "-size", size, "-depth", "8", "rgb:" + raw, "png:" + png}, timeoutMs);
    if (!written) x.failure = "keep screenshot " + png + ": " + raw + " not written";
    std::remove(raw.c_str());
    return ok;
}

// Takes a screenshot of window (of width x height) with import, at most timeoutMs; pngCopy,
// when given, receives the same pixels as a PNG picture. On failure, x.failure says why.
inline bool captureWindow(XSession& x, const std::string& window, int width, int height,
                          Screenshot& shot, const std::string& pngCopy = "",
                          int timeoutMs = 10000) {
    std::string raw = scratchFileName("ortivex-shot") + ".rgb";
    bool ok = x.step("screenshot of window " + window,
                     {"import", "-window", window, "-depth", "8", "rgb:" + raw}, timeoutMs);
    if (ok) {
        shot.width = width;
        shot.height = height;
        shot.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
        FILE* f = std::fopen(raw.c_str(), "rb");
        size_t got = f != nullptr ? std::fread(shot.rgb.data(), 1, shot.rgb.size(), f) : 0;
        if (f != nullptr) std::fclose(f);
        if (got != shot.rgb.size()) {
            x.failure = "screenshot of window " + window + ": " + std::to_string(got) +
                        " bytes, not the " + std::to_string(shot.rgb.size()) + " of " +
                        std::to_string(width) + "x" + std::to_string(height) + " pixels";
            ok = false;
        }
    }
    std::remove(raw.c_str());
    return ok && (pngCopy.empty() || saveScreenshot(x, shot, pngCopy, timeoutMs));
}
