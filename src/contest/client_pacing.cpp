// The remembered ends of the client's exchanges, per server and client address.

#include "contest/client_pacing.h"

#include "platform/clock.h"
#include "platform/threads.h"

namespace {

// Remembers when the last exchange with each peer ended and works out how long the next one must
// hold back. A finished exchange writes its clock value to a fixed table and, when one is set, to
// a store; a query reads both and takes the longer wait. The lock covers the table, the next
// victim and the store pointer, while the store's own functions run after it is released.
constexpr int32_t peerCapacity = 16;

struct PeerEnd {
    ClientPeer peer;
    uint32_t endedAt = 0;
    bool used = false;
};

ThreadLock pacingLock;
PeerEnd ends[peerCapacity];
int32_t nextVictim = 0;
const ClientPacingStore* pacingStore = nullptr;

bool samePeer(const ClientPeer& a, const ClientPeer& b) {
    return a.serverAddress == b.serverAddress && a.serverPort == b.serverPort &&
           a.localAddress == b.localAddress;
}

// The entry of the peer, or null; called with the lock held.
PeerEnd* findEnd(const ClientPeer& peer) {
    for (PeerEnd& end : ends) {
        if (end.used && samePeer(end.peer, peer)) return &end;
    }
    return nullptr;
}

// The spacing is 2100 + 150 = 2250 ms, so 2000 ms after the end 250 remain. Across a wrap, an end
// at 0xFFFFFF00 and a clock of 0x100 give 512 passed and 1738 left.
uint32_t remaining(uint32_t endedAt, uint32_t now) {
    const uint32_t spacing = clientExchangeSpacing + clientSpacingMargin;
    const uint32_t passed = now - endedAt;  // unsigned: the clock may wrap
    return passed >= spacing ? 0 : spacing - passed;
}

}  // namespace

uint32_t clientPacingWait(const ClientPeer& peer) {
    const uint32_t now = clockMilliseconds();
    uint32_t wait = 0;
    const ClientPacingStore* store = nullptr;
    {
        LockHold hold(pacingLock);
        if (const PeerEnd* end = findEnd(peer)) wait = remaining(end->endedAt, now);
        store = pacingStore;
    }
    uint32_t storedEnd = 0;
    // The pointer was copied under the lock but is used outside it, so a slow load does not hold
    // up other threads. A store must therefore outlive its replacement by clientPacingSetStore.
    if (store && store->load && store->load(peer, storedEnd)) {
        const uint32_t storedWait = remaining(storedEnd, now);
        if (storedWait > wait) wait = storedWait;
    }
    return wait;
}

void clientPacingWaitOut(const ClientPeer& peer) {
    // Asks again after each sleep, because another thread may have recorded a newer end for the
    // same peer meanwhile.
    for (uint32_t wait = clientPacingWait(peer); wait > 0; wait = clientPacingWait(peer)) {
        sleepMilliseconds(wait);
    }
}

void clientPacingEnded(const ClientPeer& peer) {
    const uint32_t now = clockMilliseconds();
    const ClientPacingStore* store = nullptr;
    {
        LockHold hold(pacingLock);
        PeerEnd* end = findEnd(peer);
        if (!end) {
            for (PeerEnd& free : ends) {
                if (!free.used) {
                    end = &free;
                    break;
                }
            }
        }
        // A full table forgets the entries in turn; a forgotten peer at worst meets a refusal.
        if (!end) {
            end = &ends[nextVictim];
            nextVictim = (nextVictim + 1) % peerCapacity;
        }
        end->peer = peer;
        end->endedAt = now;
        end->used = true;
        store = pacingStore;
    }
    if (store && store->save) store->save(peer, now);
}

// Leaves the store set, so ends it has kept still count in the next query.
void clientPacingReset() {
    LockHold hold(pacingLock);
    for (PeerEnd& end : ends) end = PeerEnd{};
    nextVictim = 0;
}

void clientPacingSetStore(const ClientPacingStore* store) {
    LockHold hold(pacingLock);
    pacingStore = store;
}
