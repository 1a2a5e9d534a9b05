#pragma once
// Client pacing: the server keeps one connection slot per client address until 2.1 s after its
// last receive, and refuses a second connection from that address meanwhile. Every client
// exchange (the synchronisation, the join page's publish, ortivex-cli sync and publish) asks
// here before it connects and reports here when its connection closes, so that it waits out
// the rest of that time instead of meeting a refusal.
//
// The remembered ends live in a small process-wide table guarded by one lock (the frame thread
// and the tests' threads may ask at once). A tool that runs once per exchange (ortivex-cli)
// also hands over a store that keeps the ends between its runs.

#include <cstdint>

// The server frees a slot 2,100 ms after its last receive, counted by its frame updates; the
// client waits a little longer so that the slot's last frame has passed too.
constexpr uint32_t clientExchangeSpacing = 2100;
constexpr uint32_t clientSpacingMargin = 150;

// The server a client talks to, and the client address it is seen from (0: the default).
struct ClientPeer {
    uint32_t serverAddress = 0;  // network order
    uint16_t serverPort = 0;     // network order
    uint32_t localAddress = 0;   // network order
};

// Keeps the ends beyond this process: load gives the clock value of the last end recorded for
// the peer (false when none); save records one. Both may be called from any thread.
struct ClientPacingStore {
    bool (*load)(const ClientPeer& peer, uint32_t& endedAt) = nullptr;
    void (*save)(const ClientPeer& peer, uint32_t endedAt) = nullptr;
};

// Milliseconds to wait before a connection to the peer may open; 0 when it may open now.
uint32_t clientPacingWait(const ClientPeer& peer);
// Waits (sleeping) until a connection to the peer may open.
void clientPacingWaitOut(const ClientPeer& peer);
// The exchange with the peer ended now (its connection closed).
void clientPacingEnded(const ClientPeer& peer);
// Forgets every remembered end (tests).
void clientPacingReset();
// Sets the store the ends are also kept in; null for none (the default).
void clientPacingSetStore(const ClientPacingStore* store);
