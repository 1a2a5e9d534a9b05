#pragma once
// The server page: a console filling the page that shows the contest server's log. When
// "server.enable" is true the page runs the server (its database, connections, scoring and
// timers live in the server code) and drives its timers every frame; otherwise it only says
// that the local server is closed and takes no updates.
//
// Shared state: the server writes its lines from its own threads; console lines wait in the
// page's line queue (under queueLock) until the frame thread moves them into the console.

#include <cstdint>

#include "contest/server.h"
#include "platform/threads.h"

struct FontModule;
struct JsonDocument;
struct MemoryPool;
struct Server;
struct UiObject;

// What the page needs of the application, handed over at creation: the page knows nothing else
// of it.
struct ServerPageSetup {
    MemoryPool* pool = nullptr;  // the server's pool: the page, its queue and the server
    UiObject* parent = nullptr;  // the application's root
    FontModule* font = nullptr;
    const JsonDocument* config = nullptr;
    bool runServer = false;  // "server.enable" is true
    // Console lines also go to standard output while this is true. It points at the
    // application's flag, which start-up sets after the pages exist.
    const bool* echoToStandardOutput = nullptr;
};

// Room for a reload's line per program (1024) and the start-up lines around it.
constexpr int32_t kServerQueueLines = 1100;
constexpr int32_t kServerLineSize = 256;

struct ServerPageData {
    const bool* echoToStandardOutput;  // may be null: never echo
    UiObject* console;
    Server* server;         // null when the server could not start
    ThreadLock* queueLock;  // aligned inside lockBlock (pool blocks are only 8-aligned)
    void* lockBlock;
    char (*queue)[kServerLineSize];  // kServerQueueLines lines, a ring from head
    int32_t head;
    int32_t queued;
    int32_t dropped;  // oldest lines lost because the queue was full, reported when drained
};

// Creates the page in setup.pool as a child of setup.parent, starts the server when
// setup.runServer is true. Null when the server fails to start (the caller says
// "Server failed").
UiObject* createServerPage(const ServerPageSetup& setup, float x, float y, float width,
                           float height);
ServerPageData* serverPageData(UiObject* page);
// The sink the page hands its server: console lines into the queue, output lines to standard
// output. Callable from any thread.
ServerSink serverPageSink(UiObject* page);
// Moves the queued console lines into the console (the page's update does it every frame).
void drainServerLines(UiObject* page);
