// The server's start, its accept loop and connection threads, the page update with its timers,
// and the end used by ortivex-cli serve and the tests.

#include "contest/server.h"

#include <new>

#include "contest/server_database.h"
#include "contest/server_exchange.h"
#include "contest/server_log.h"
#include "contest/server_scoring.h"
#include "contest/settings.h"
#include "platform/clock.h"
#include "platform/entropy.h"
#include "platform/file_system.h"
#include "platform/signals.h"
#include "runtime/byte_utils.h"
#include "runtime/random_state.h"

namespace {

// The channel of a connection thread: its socket with the receive time-out last set.
struct ConnectionChannel {
    SocketChannel socket;
};

// Every message must be taken whole within the handshake time-out, so that a client that reads
// slowly cannot hold its thread by taking a few bytes at a time.
bool connectionSend(void* context, const void* data, int32_t n) {
    SocketHandle socket = static_cast<ConnectionChannel*>(context)->socket.socket;
    return socketSendWithin(socket, data, n, handshakeTimeout);
}

int32_t connectionReceive(void* context, void* data, int32_t n, int32_t timeoutMs) {
    ConnectionChannel* c = static_cast<ConnectionChannel*>(context);
    ProtocolChannel inner = c->socket.channel();
    return inner.receive(inner.context, data, n, timeoutMs);
}

// Remembers that this address's connection has just ended. Entries older than the hold are
// free; when none is, the oldest gives way.
void rememberClient(Server& server, uint32_t address) {
    uint32_t now = clockMilliseconds();
    LockHold hold(server.recentLock);
    int32_t chosen = 0;
    uint32_t oldest = 0;
    for (int32_t i = 0; i < serverRecentSize; ++i) {
        RecentClient& entry = server.recent[i];
        uint32_t age = now - entry.endedAt;
        if (entry.address == address || entry.address == 0) {
            chosen = i;
            break;
        }
        if (age > oldest) {
            oldest = age;
            chosen = i;
        }
    }
    server.recent[chosen].address = address;
    server.recent[chosen].endedAt = now;
}

// True when a connection of this address ended less than the hold ago.
bool cameBackTooSoon(Server& server, uint32_t address) {
    uint32_t now = clockMilliseconds();
    LockHold hold(server.recentLock);
    for (const RecentClient& entry : server.recent) {
        if (entry.address == address && now - entry.endedAt <= server.options.slotHold) {
            return true;
        }
    }
    return false;
}

void connectionHandler(void* user) {
    ConnectionSlot* slot = static_cast<ConnectionSlot*>(user);
    Server& server = *slot->server;
    ConnectionChannel connection;
    connection.socket.socket = slot->socket.load();
    ProtocolChannel channel;
    channel.context = &connection;
    channel.send = connectionSend;
    channel.receive = connectionReceive;
    serverServeExchange(server, channel);
    char address[64];
    formatDottedAddress(slot->client.address, address);
    serverLinef(server, ServerOutputLine, "close client connection:%1\n", address);
    {
        // serverDestroy wakes live sockets under this lock: it never meets a closed one.
        LockHold sockets(server.socketsLock);
        slot->socket.store(kNoSocket);
    }
    socketClose(connection.socket.socket);
    server.exchanges.fetch_add(1);
    // The slot is free as soon as its connection has ended; the address is refused for the
    // hold by the table of recent clients instead of by the slot.
    rememberClient(server, slot->client.address);
    slot->clientAddress.store(0, std::memory_order_release);
    slot->busy.store(0, std::memory_order_release);
}

void takeConnection(Server& server, SocketHandle socket, const SocketAddress& peer) {
    char address[64];
    formatDottedAddress(peer.address, address);
    serverLinef(server, ServerOutputLine, "new connection from %1\n", address);
    bool held = false;
    for (ConnectionSlot& slot : server.slots) {
        if (slot.clientAddress.load(std::memory_order_acquire) == peer.address) held = true;
    }
    // The slots first: a connection that ends meanwhile is in the recent table before its slot
    // lets the address go.
    if (held || cameBackTooSoon(server, peer.address)) {
        socketClose(socket);
        serverLinef(server, ServerOutputLine, "close connection from %1\n", address);
        return;
    }
    for (ConnectionSlot& slot : server.slots) {
        // A slot is taken again only once the thread that last served it has left it.
        if (slot.clientAddress.load() != 0 ||
            slot.thread.running.load(std::memory_order_acquire) != 0) {
            continue;
        }
        // Only this thread takes slots; a connection thread frees only its own.
        slot.busy.store(1);
        slot.client = peer;
        slot.socket.store(socket);
        slot.clientAddress.store(peer.address, std::memory_order_release);
        slot.thread.body = connectionHandler;
        slot.thread.user = &slot;
        slot.thread.stackSize = serverConnectionStack;
        if (!threadStart(slot.thread)) {
            socketClose(socket);
            slot.socket.store(kNoSocket);
            slot.clientAddress.store(0);
            slot.busy.store(0);
        }
        return;
    }
    serverLinef(server, ServerOutputLine, "close connection from %1 for MAX_HANDLE\n", address);
    socketClose(socket);
}

void acceptLoop(void* user) {
    Server& server = *static_cast<Server*>(user);
    while (server.stopping.load() == 0) {
        if (server.accepting.load() == 0) {
            for (int32_t waited = 0; waited < 1000 && server.stopping.load() == 0; waited += 50) {
                sleepMilliseconds(50);
            }
            continue;
        }
        SocketAddress peer;
        SocketHandle socket = socketAccept(server.listener.socket, &peer);
        if (socket == kNoSocket) {
            if (server.stopping.load() != 0) break;
            sleepMilliseconds(10);
            continue;
        }
        if (server.accepting.load() == 0 || server.stopping.load() != 0) {
            socketClose(socket);
            continue;
        }
        takeConnection(server, socket, peer);
    }
}

void readKeys(Server& server, const JsonDocument& settings, const JsonNode* keys) {
    serverLine(server, ServerConsoleLine, "Load keys:");
    int32_t elements = keys->children.count;
    // The settings position of every loaded key, for the lines about duplicates.
    int32_t keyPositions[serverTableSize];
    for (int32_t i = 0; i < elements; ++i) {
        char path[64];
        formatInto(path, sizeof path, "keys[%1].key", i);
        const JsonNode* node = settings.findPath(path);
        // A key that is not a text would otherwise be lost without a word.
        if (node == nullptr || node->type != JsonString) {
            serverLinef(server, ServerConsoleLine, "key %1 refused: not a text", i + 1);
            continue;
        }
        const char* text = node->text.text();
        // A key becomes a file name: only plain names are taken, and the line names the
        // key's position, never the key.
        if (!serverKeyIsPlain(text)) {
            serverLinef(server, ServerConsoleLine,
                        "key %1 refused: not a plain name of 1 to 31 bytes", i + 1);
            continue;
        }
        ServerKey entry;
        fillBytes(entry.text, 0, serverKeyField);
        for (int32_t c = 0; text[c] != 0; ++c) entry.text[c] = text[c];
        // One key, one database file: a second entry with the same key is refused, naming the
        // position of the first.
        int32_t same = serverFindKey(server, reinterpret_cast<const uint8_t*>(entry.text));
        if (same >= 0) {
            int32_t first = same < serverTableSize ? keyPositions[same] : same;
            serverLinef(server, ServerConsoleLine, "key %1 refused: the same as key %2", i + 1,
                        first + 1);
            continue;
        }
        if (!server.keys.push(&entry)) continue;
        if (server.keys.count <= serverTableSize) keyPositions[server.keys.count - 1] = i;
        serverLinef(server, ServerConsoleLine, "key %1 loaded", i + 1);
    }
}

void releaseServer(Server* server) {
    MemoryPool* pool = server->pool;
    server->keys.release();
    if (server->programs != nullptr) pool->free(server->programs);
    if (server->scratch != nullptr) pool->free(server->scratch);
    if (server->names != nullptr) pool->free(server->names);
    void* block = server->block;
    server->~Server();
    pool->free(block);
}

bool startListening(Server& server, const JsonDocument& settings) {
    if (!openTcpSocket(server.listener)) {
        serverLine(server, ServerConsoleLine, "Socket initialized error");
        serverLine(server, ServerOutputLine, "socket initialize error!\n");
        return true;  // the page stays, without a server
    }
    serverLine(server, ServerConsoleLine, "server socket initialize succeed.");
    int32_t port = server.options.listenPort;
    if (port < 0) {
        double listen = settingNumber(settings, "server.listen", 0.0);
        port = listen >= 1.0 && listen <= 65535.0 ? static_cast<int32_t>(listen) : 0;
        if (port == 0) {
            serverLine(server, ServerConsoleLine, "Socket initialized error");
            serverLine(server, ServerOutputLine, "socket initialize error!\n");
            socketClose(server.listener.socket);
            return false;
        }
    }
    if (!socketBind(server.listener.socket, server.options.listenAddress, portToNetwork(port)) ||
        !socketListen(server.listener.socket, serverListenBacklog)) {
        socketClose(server.listener.socket);
        server.listener.socket = kNoSocket;
        serverLine(server, ServerOutputLine, "listen error!\n");
        return false;
    }
    server.port = socketLocalPort(server.listener.socket);
    serverLine(server, ServerConsoleLine, "server listening.");
    server.accepting.store(1);
    server.listener.thread.body = acceptLoop;
    server.listener.thread.user = &server;
    if (!threadStartJoinable(server.listener.thread)) {
        socketClose(server.listener.socket);
        server.listener.socket = kNoSocket;
        serverLine(server, ServerOutputLine, "thread error!\n");
        return false;
    }
    server.listening = true;
    serverLine(server, ServerConsoleLine, "server running...");
    return true;
}

}  // namespace

Server* serverCreate(MemoryPool* pool, const JsonDocument& settings, const ServerSink& sink,
                     const ServerOptions& options) {
    // Pool blocks are 8-aligned; the record's thread locks want more.
    void* block = pool->allocate(sizeof(Server) + alignof(Server));
    if (block == nullptr) return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(block);
    const uintptr_t aligned = (at + alignof(Server) - 1) & ~(alignof(Server) - 1);
    Server* server = new (reinterpret_cast<void*>(aligned)) Server;
    server->block = block;
    server->pool = pool;
    server->sink = sink;
    server->options = options;
    for (ConnectionSlot& slot : server->slots) slot.server = server;
    const char* directory = options.databaseDirectory ? options.databaseDirectory : "database";
    formatInto(server->database, sizeof server->database, "%1", directory);
    server->scoringWanted.store(1);

    server->enabled = options.forceEnable || settingBoolean(settings, "server.enable", false);
    if (!server->enabled) {
        // A client's page keeps no table: the 61 MB stay in the pool.
        serverLine(*server, ServerConsoleLine, "local server closed...");
        return server;
    }
    server->programs = pool->allocateArray<ProgramRecord>(serverTableSize);
    server->scratch = pool->allocateArray<ProgramRecord>(1);
    server->names = static_cast<char(*)[260]>(pool->allocate(serverTableSize * 260));
    if (server->programs == nullptr || server->scratch == nullptr || server->names == nullptr ||
        !server->keys.init(pool, serverKeyField, serverTableSize)) {
        releaseServer(server);
        return nullptr;
    }
    fillBytes(server->programs, 0, static_cast<int32_t>(serverTableSize * programRecordSize));
    const JsonNode* keys = settings.findPath("keys");
    if (keys == nullptr || keys->type != JsonArray) {
        releaseServer(server);
        return nullptr;
    }
    readKeys(*server, settings, keys);
    server->runScore = settingBoolean(settings, "server.run score", false);
    if (server->runScore) serverLine(*server, ServerConsoleLine, "run score true");
    server->clearScore = settingBoolean(settings, "server.clear score", false);
    if (server->clearScore) serverLine(*server, ServerConsoleLine, "clear score true");
    int32_t threads = options.scoringThreads;
    if (threads <= 0) {
        double setting = settingNumber(settings, "server.scoring threads", 1.0);
        threads = setting >= 1.0 ? static_cast<int32_t>(setting < 64.0 ? setting : 64.0) : 1;
    }
    server->scoringThreads = threads > scoringThreadsMax ? scoringThreadsMax : threads;

    // Challenges and everything else drawn from the random state differ at every start.
    uint64_t seed = 0;
    if (entropyFill(&seed, sizeof seed)) randomSeed(seed);
    // A write beyond the file size limit fails and is reported like any failed write.
    signalsIgnoreFileSizeLimit();
    fileMakeDirectory(server->database);
    serverRemoveLeftovers(*server);
    serverConvertEarlier(*server);
    serverLine(*server, ServerConsoleLine, "server up-to-date...");
    serverReload(*server);
    if (server->clearScore) {
        server->clearScore = false;
        serverClearScores(*server);
    }
    protocolVersionText(settingText(settings, "server.version", ""), server->version);
    serverLine(*server, ServerConsoleLine, "version:");
    serverLine(*server, ServerConsoleLine, server->version);
    if (!startListening(*server, settings)) {
        releaseServer(server);
        return nullptr;
    }
    return server;
}

void serverUpdate(Server& server, uint32_t elapsed) {
    if (!server.enabled) return;
    server.scoringClock += elapsed;
    if (server.scoringClock >= server.options.scoringEvery && server.scoringWanted.load() != 0) {
        server.scoringClock = 0;
        server.scoringWanted.store(0);
        serverStartScoring(server);
    }
    server.reloadClock += elapsed;
    if (server.reloadClock >= server.options.reloadEvery && !serverScoringInProgress(server)) {
        server.reloadClock = 0;
        serverReload(server);
    }
    server.saveClock += elapsed;
    if (server.saveClock >= server.options.saveEvery && !serverScoringInProgress(server)) {
        server.saveClock = 0;
        serverUpdateScores(server);
    }
}

void serverDestroy(Server* server) {
    if (server == nullptr) return;
    server->stopping.store(1);
    server->accepting.store(0);
    if (server->listening) {
        socketShutdown(server->listener.socket);
        threadJoin(server->listener.thread);
        server->listener.socket = kNoSocket;
    }
    // Exchanges underway end at once: their sockets are shut (not closed: their threads close
    // them), so no receive waits out its time-out.
    {
        LockHold sockets(server->socketsLock);
        for (ConnectionSlot& slot : server->slots) socketWake(slot.socket.load());
    }
    // A connection thread's last touch of its slot is the thread record's running flag, after
    // its handler has cleared busy.
    for (ConnectionSlot& slot : server->slots) {
        while (slot.busy.load(std::memory_order_acquire) != 0 ||
               slot.thread.running.load(std::memory_order_acquire) != 0) {
            sleepMilliseconds(5);
        }
    }
    threadJoin(server->scoringThread);
    releaseServer(server);
}
