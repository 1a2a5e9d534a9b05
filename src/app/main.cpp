// The game executable's entry: `ortivex [--root DIR]`. It wires the platform and the game in
// their start-up order: the root directory becomes the working directory, the random state is
// seeded from the clock, the application is initialised (the runtime's memory first), then the
// window and its presentation, the sound output unless this instance is a server, the sound
// thread and the frame thread (its frames paced to the display unless "window.vsync" is false);
// the main thread then pumps window events until the window is closed, which ends the process. A
// server on a machine without a display runs its frame loop on the main thread instead, without a
// window, until it is stopped by a signal. A server whose settings give "server.http" also
// starts its web part here, beside the game.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/application.h"
#include "game/server_page.h"
#include "platform/clock.h"
#include "platform/frame_loop.h"
#include "platform/headless.h"
#include "platform/input_queue.h"
#include "platform/open_url.h"
#include "platform/process.h"
#include "platform/sdl_backend.h"
#include "platform/sound_output.h"
#include "platform/threads.h"
#include "runtime/random_state.h"
#include "web/web_server.h"

namespace {

// Long-lived records of the process; none is ever torn down.
Application app;
InputQueue inputQueue;
FrameLoop frameLoop;
SoundRing soundRing;
SoundOutput soundOutput;
ThreadRecord frameThread;
ThreadRecord soundThread;
WebServerHandle web;

// The web part of a server whose settings ask for it; it lives as long as the process.
void startWeb() {
    ServerPageData* page = serverPageData(app.serverPage);
    if (page == nullptr || page->server == nullptr) return;
    std::string error;
    web = webStart(*page->server, webConfigFrom(app.config), error);
    if (web) {
        std::printf("web server listening on %s\n", webAddress(*web).c_str());
    } else if (!error.empty()) {
        std::printf("web server failed: %s\n", error.c_str());
    }
}

void runFrames(void*) {
    frameLoop.run(nullptr, 0);
}

void runSound(void*) {
    soundOutput.run(nullptr);
}

void printUsage(FILE* out) {
    std::fprintf(
        out,
        "usage: ortivex [--root DIR]\n"
        "  Starts the game. DIR holds assets/ and database/ (default: the directory of\n"
        "  the executable). With \"server.enable\" true in assets/config.json the game is\n"
        "  a contest server; without a display it then runs without a window.\n");
}

[[noreturn]] void endProcess() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            root = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "ortivex: unknown argument \"%s\"\n", argv[i]);
            printUsage(stderr);
            return 2;
        }
    }
    if (root.empty()) root = processExecutableDirectory();
    if (!processChangeDirectory(root)) {
        std::fprintf(stderr, "ortivex: cannot enter the directory \"%s\"\n", root.c_str());
        return 2;
    }
    // A peer that goes away in the middle of a reply must not end the game or its server.
    processIgnoreBrokenPipe();
    setvbuf(stdout, nullptr, _IOLBF, 0);

    randomSeed(static_cast<uint64_t>(calendarSeconds()));

    // The game finds its guide beside the assets; a directory too long for the record is left
    // empty, which the game reads as the working directory, the same place.
    const std::string here = processWorkingDirectory();
    if (!here.empty() && here.size() < sizeof app.executableDirectory) {
        std::memcpy(app.executableDirectory, here.c_str(), here.size() + 1);
    }
    app.openUrl = openUrl;
    if (!initialiseApplication(app)) endProcess();

    bool server = applicationIsServer(app);
    if (server) startWeb();
    bool display = sdlOpenDisplay();
    if (!display && server) {
        std::printf("no display: the server runs without a window\n");
        app.consoleToStandardOutput = true;
        frameLoop.begin(&app.runtime, app.rootObject, &app, nullptr, nullptr, nullptr);
        runHeadless(frameLoop);
        endProcess();
    }
    if (!display) {
        std::printf("create window failed: no display\n");
        endProcess();
    }
    sdlInstallOpenUrl();
    Presenter* presenter = sdlCreateWindow(kSurfaceWidth, kSurfaceHeight, kSurfaceWidth,
                                           kSurfaceHeight, applicationWantsVsync(app));
    if (presenter == nullptr) endProcess();

    // The sound thread starts only once the device plays the ring; without a device the game
    // goes on without sound.
    if (soundEnabled != nullptr && sdlOpenSound(soundRing)) {
        soundOutput.ring = &soundRing;
        soundOutput.mixer.store(soundEnabled);
        soundThread.body = runSound;
        threadStart(soundThread);
    }

    frameLoop.begin(&app.runtime, app.rootObject, &app, nullptr, &inputQueue, presenter);
    frameThread.body = runFrames;
    if (!threadStart(frameThread)) endProcess();

    sdlPumpMessages(inputQueue);
    sdlClose();
    endProcess();
}
