#pragma once
// The contest server's record: its settings, slots, program table, locks and timers, shared by
// the server's start and timers (server.h), its exchanges, its database and its scoring run.
//
// Shared state: the program table, its count, checksum and generation are guarded by tableLock;
// database writes and the table changes that go with them by databaseLock (always taken before
// tableLock); the slots by their atomic fields (taken by the accept thread, used by their
// connection thread, which frees its slot when its connection ends) and their sockets' ends by
// socketsLock; the recent clients by recentLock. The scoring run works on its own table and
// regions.
//
// Messages go to one sink: console lines (the server page's console; ortivex-cli serve prints
// them) and output lines (the process's standard output). Publish keys are never shown, logged
// or sent.

#include <atomic>
#include <cstdint>

#include "battle/program_record.h"
#include "contest/protocol.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "runtime/memory_pool.h"
#include "runtime/vector.h"

constexpr int32_t serverSlotCount = 32;  // MAX_HANDLE
constexpr int32_t serverTableSize = 1024;
constexpr int32_t serverKeyField = 32;
constexpr int32_t serverListenBacklog = 5;
// ms after its last connection ended during which a client address is refused.
constexpr uint32_t serverSlotHold = 2100;
// Addresses whose connections ended lately, kept for the rule above; when it is full the
// oldest gives way.
constexpr int32_t serverRecentSize = 1024;
constexpr uint32_t serverReloadEvery = 60000;  // ms
// The whole of an exchange: a publish's handshake and record must have arrived within
// serverExchangeDeadline; a download gets serverDownloadPerRecord more for each record of the
// table it started with (its client asks for one record a frame). Each message must arrive
// whole within the handshake time-out of its wait, however it is dripped.
constexpr uint32_t serverExchangeDeadline = 5000;  // ms
constexpr uint32_t serverDownloadPerRecord = 50;   // ms
// A connection thread builds published programs in a region on its own stack: its stack is
// that region and room for the compiler, whatever the process's stack limit says.
constexpr uint32_t serverConnectionStack = recordBuildPoolSize + 0x100000;
constexpr uint32_t serverScoringEvery = 600000;   // ms
constexpr uint32_t serverSaveEvery = 1800000;     // ms
constexpr uint32_t scoringRegionSize = 0xC00000;  // 12 MiB per scoring thread
constexpr int32_t scoringThreadsMax = 32;

enum ServerLineKind : int32_t {
    ServerConsoleLine = 0,  // the page's console (no trailing newline)
    ServerOutputLine = 1,   // the process's standard output (ends with "\n")
};

// Where the server's lines go. write may be called from any server thread; the server calls it
// under its own lock, one line at a time.
struct ServerSink {
    void (*write)(void* context, int32_t kind, const char* text) = nullptr;
    void* context = nullptr;
};

// What the frame loop or ortivex-cli serve may change; the defaults are the game's.
struct ServerOptions {
    const char* databaseDirectory = "database";
    bool forceEnable = false;    // act as if "server.enable" were true (ortivex-cli serve)
    uint32_t listenAddress = 0;  // network order; 0: every local address
    int32_t listenPort = -1;     // -1: "server.listen"; 0: any free port (tests)
    uint32_t reloadEvery = serverReloadEvery;
    uint32_t scoringEvery = serverScoringEvery;
    uint32_t saveEvery = serverSaveEvery;
    uint32_t slotHold = serverSlotHold;
    int32_t scoringThreads = 0;  // 0: "server.scoring threads" (default 1)
};

struct Server;

struct ConnectionSlot {
    Server* server = nullptr;
    std::atomic<uint32_t> clientAddress{0};  // free when 0 and its thread has ended
    SocketAddress client;
    std::atomic<int32_t> socket{kNoSocket};  // cleared under socketsLock before it is closed
    std::atomic<int32_t> busy{0};  // 1 from the take until the connection thread has ended
    ThreadRecord thread;
};

// A client address and when its last connection ended (clock milliseconds).
struct RecentClient {
    uint32_t address = 0;
    uint32_t endedAt = 0;
};

struct ServerKey {
    char text[serverKeyField];
};

struct Server {
    MemoryPool* pool = nullptr;
    void* block = nullptr;  // the pool block the record sits in (aligned inside it)
    ServerSink sink;
    ServerOptions options;
    char database[256] = {};
    bool enabled = false;
    bool listening = false;

    TcpEndpoint listener;
    uint16_t port = 0;  // network order, once listening
    std::atomic<int32_t> accepting{0};
    std::atomic<int32_t> stopping{0};
    ConnectionSlot slots[serverSlotCount];
    ThreadLock socketsLock;
    ThreadLock recentLock;
    RecentClient recent[serverRecentSize];

    ThreadLock tableLock;
    ThreadLock databaseLock;
    ThreadLock sinkLock;
    ProgramRecord* programs = nullptr;  // serverTableSize records from the pool
    int32_t programCount = 0;
    uint32_t tableChecksum = 0;
    // Changed by every reload that changes the table: a download underway that sees it change
    // ends, so that it never shows one program twice and another not at all.
    uint32_t tableGeneration = 0;

    Vector keys;                       // ServerKey entries
    ProgramRecord* scratch = nullptr;  // one record of the frame thread's database work
    char (*names)[260] = nullptr;      // serverTableSize names of the frame thread's listings

    uint32_t reloadClock = 0;
    uint32_t scoringClock = 0;
    uint32_t saveClock = 0;
    std::atomic<int32_t> scoringWanted{1};
    bool runScore = false;
    bool clearScore = false;
    int32_t scoringThreads = 1;
    char version[versionTextSize] = {};

    ThreadRecord scoringThread;
    std::atomic<int32_t> scoringBusy{0};  // this server's run is in progress
    std::atomic<int64_t> exchanges{0};    // finished connection handlers

    // Counters the tests and the benchmark read.
    std::atomic<int32_t> scoringRuns{0};
};
